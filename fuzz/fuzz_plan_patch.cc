// Plans patches of arbitrary archives and dictionaries with arbitrary replacements, for every
// game: the plan is refused, or it holds, put together, exactly what it says: the same pieces,
// each where it says, the replaced ones their new files, the others byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "require.h"
#include "support/archive.h"
#include "tonecrate/patch.h"
#include "tonecrate/vag.h"

namespace {

using tonecrate::testing::Text;
using tonecrate::testing::View;

// Puts the patched archive together by appending the plan's ranges in order, so a range's place in
// the result is the sum of the sizes before it. The bounds of a copy are checked first because
// substr would quietly shorten one that runs past the end.
std::string Carry(const tonecrate::PatchPlan& plan, const std::string& wad) {
  std::string out;
  for (const tonecrate::PatchRange& range : plan.ranges) {
    switch (range.kind) {
      case tonecrate::PatchRange::Kind::kCopy:
        Require(range.offset + range.size <= wad.size(), "a copy lies within the archive");
        out += wad.substr(range.offset, range.size);
        break;
      case tonecrate::PatchRange::Kind::kWrite:
        out += Text(range.bytes);
        break;
      case tonecrate::PatchRange::Kind::kZeros:
        out += std::string(range.size, '\0');
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto game = static_cast<std::int8_t>(input.ConsumeIntegralInRange<int>(1, 3));
  // Pieces made of a few kinds of bytes, so that magics and layout words turn up.
  const auto piece_text = [&](std::size_t most) {
    std::string text = input.ConsumeRandomLengthString(most);
    for (char& c : text) {
      static constexpr char kLetters[] = {'V', 'A', 'G', 'p', 'S', 't',  'e',
                                          'r', 'o', 'M', 'n', '.', '\0', 'x'};
      // The 14 letters have no terminator to count, so byte 65 picks index 9, 'M'. The cast makes
      // the choice the same whether char is signed or not.
      c = kLetters[static_cast<unsigned char>(c) % sizeof kLetters];
    }
    return text;
  };
  const std::string magic = game == 1 ? "VAGp" : "pGAV";
  std::string wad;
  const int pieces = input.ConsumeIntegralInRange(1, 6);
  std::vector<std::string> names;
  for (int k = 0; k < pieces; ++k) {
    wad += magic + piece_text(3000);
    // Rounds the length up to a multiple of 2048, so 3004 bytes become 4096 and 2048 stay as they
    // are. The next piece then starts on such a boundary.
    if (input.ConsumeBool()) wad.resize((wad.size() + 2047) / 2048 * 2048, '\0');
  }
  if (input.ConsumeBool()) wad.insert(std::min<std::size_t>(40, wad.size()), "Stereo");
  // A dictionary too short for the pieces made here is then grown from n to 2n + 1 bytes a turn;
  // the added "x" is what lets an empty one grow at all.
  std::string dict = input.ConsumeBool() ? tonecrate::testing::Pack(game, {{"A", wad}}).dict
                                         : input.ConsumeRandomLengthString(200);
  while (dict.size() < static_cast<std::size_t>(pieces) * (game == 1 ? 12 : 16)) dict += dict + "x";
  std::vector<std::string> files;
  std::vector<tonecrate::Replacement> replacements;
  const int count = input.ConsumeIntegralInRange(0, 3);
  for (int k = 0; k < count; ++k) {
    std::string file = (input.ConsumeBool() ? magic : "") + piece_text(6000);
    // 48 bytes is the length of a VAG header, so a replacement is never shorter than one, though
    // its content may still be no header.
    if (file.size() < 48) file.resize(48, '.');
    files.push_back(file);
  }
  // The views are taken in a second loop, once `files` has stopped growing: a push_back may
  // reallocate and move the strings they point into. Entries run from 0 to 7, so they can repeat
  // or lie past the last piece.
  for (int k = 0; k < count; ++k) {
    replacements.push_back({input.ConsumeIntegralInRange<std::size_t>(0, 7),
                            View(files[static_cast<std::size_t>(k)])});
  }
  const tonecrate::Result<tonecrate::PatchPlan, tonecrate::PatchRefusal> plan =
      tonecrate::PlanPatch(View(wad), View(dict), game, replacements, 1);
  if (!plan) {
    Require(!plan.error().error.message().empty(), "a refusal says why");
    return 0;
  }
  const std::string patched = Carry(*plan, wad);
  Require(patched.size() == plan->size, "the plan's size is its ranges'");
  // A plan without a dictionary leaves the old one in force, so the patched archive is read with
  // that.
  const std::string& new_dict = plan->dictionary ? Text(*plan->dictionary) : dict;
  const auto before = tonecrate::ParseVAG(View(wad), View(dict), game, {}, 1);
  const auto after = tonecrate::ParseVAG(View(patched), View(new_dict), game, {}, 1);
  Require(before && after, "both archives carve");
  Require(before->size() == after->size(), "the same number of pieces");
  for (std::size_t k = 0; k < after->size(); ++k) {
    Require((*before)[k].Name == (*after)[k].Name, "the same names");
    const auto replaced =
        std::find_if(replacements.begin(), replacements.end(),
                     [&](const tonecrate::Replacement& r) { return r.entry == k; });
    const std::string piece = Text((*after)[k].Data);
    if (replaced == replacements.end()) {
      Require(piece == Text((*before)[k].Data), "an untouched piece byte for byte");
    } else {
      // A piece shorter than its file fails the first check, since substr then gives less than the
      // file. One of exactly its size passes the second, as the search starts at the end and finds
      // nothing; for a 48-byte file in a 2048-byte piece, bytes 48 to 2047 must be zero.
      const std::string file = Text(replaced->file);
      Require(piece.substr(0, file.size()) == file, "a replaced piece starts with its file");
      Require(piece.find_first_not_of('\0', file.size()) == std::string::npos,
              "and zeros after it");
    }
  }
  return 0;
}
