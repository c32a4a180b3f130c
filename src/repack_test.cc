#include "tonecrate/repack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive.h"
#include "support/synthetic_vag.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace tonecrate {
namespace {

using testing::Text;
using testing::View;

std::string Described(const FolderMatch& match) {
  std::string text;
  for (const MatchedFile& file : match.matched) {
    text += file.name + " -> #" + std::to_string(file.entry + 1) +
            (file.kind == SoundFileKind::kVAG ? " vag" : " wav") + "; ";
  }
  for (const UnmatchedFile& file : match.unmatched) text += file.name + ": " + file.why + "; ";
  return text;
}

// Each file to its entry by the names wadcarve and vag2wav write; what matches none is said.
TEST(MatchFolderTest, MatchesTheNamesTheCommandsWrite) {
  const std::vector<std::string> entries = {
      std::string("BEEP\0\0\0\0", 8), "SWEEP-UP", "A.B", "TWICE", "TWICE", "\xE9t\xE9\x7F"};
  const struct {
    std::vector<std::string> files;
    std::string matched;
  } rows[] = {
      {{"BEEP.VAGp", "BEEP.wav", "SWEEP-UP.wav"},
       "BEEP.VAGp -> #1 vag; BEEP.wav -> #1 wav; SWEEP-UP.wav -> #2 wav; "},
      // The extension is the last one; a dot in the name stays in it.
      {{"A.B.wav", "A.wav"}, "A.B.wav -> #3 wav; A.wav: names no entry of the archive; "},
      {{"SWEEP-UP.mp3", "SWEEP-UP.WAV", ".wav", "notes.txt"},
       ".wav: is neither NAME.VAGp nor NAME.wav; "
       "SWEEP-UP.WAV: is neither NAME.VAGp nor NAME.wav; "
       "SWEEP-UP.mp3: is neither NAME.VAGp nor NAME.wav; "
       "notes.txt: is neither NAME.VAGp nor NAME.wav; "},
      {{"TWICE.VAGp", "SWEEP-UP .VAGp"},
       "SWEEP-UP .VAGp -> #2 vag; TWICE.VAGp: names entries #4 and #5; "},
      // A name that a terminal shows escaped is matched by its bytes, as wadcarve wrote them.
      {{"\xE9t\xE9\x7F.wav", "\xC3\xA9t\xC3\xA9\x7F.wav"},
       "\xE9t\xE9\x7F.wav -> #6 wav; \xC3\xA9t\xC3\xA9\x7F.wav: names no entry of the archive; "},
      {{}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.matched);
    EXPECT_EQ(Described(MatchFolder(entries, row.files)), row.matched);
  }
  // Game 3's entries are numbered.
  const std::vector<std::string> numbered = {"1", "2", "10"};
  const std::vector<std::string> files = {"10.wav", "2.VAGp", "3.wav"};
  EXPECT_EQ(Described(MatchFolder(numbered, files)),
            "2.VAGp -> #2 vag; 10.wav -> #3 wav; 3.wav: names no entry of the archive; ");
}

// The entry's own sound, as the commands wrote it, is told from an edited one.
TEST(HoldsEntrysSoundTest, TellsTheEntrysOwnSoundFromAnEditedOne) {
  testing::FrameOptions looped;
  looped.loop_start = 2;
  looped.loop_end = 9;
  const std::vector<std::int16_t> tone = testing::Tone(440, 440, 0.05, 22050);
  const std::vector<std::uint8_t> entry =
      testing::MakeVagFile("T", 22050, testing::MakeAdpcmFrames(tone, looped));
  const Result<Sound> sound = DecodeVAG(entry);
  ASSERT_TRUE(sound && sound->loop);
  const std::vector<std::uint8_t> wav = EncodeWAV(*sound).value();

  Sound edited = *sound;
  edited.samples[100] ^= 1;
  Sound unlooped = *sound;
  unlooped.loop.reset();
  Sound faster = *sound;
  faster.sample_rate = 44100;
  // The same samples in a file another program wrote: a chunk of its own before them.
  std::vector<std::uint8_t> resaved = wav;
  const std::uint8_t junk[] = {'j', 'u', 'n', 'k', 4, 0, 0, 0, 1, 2, 3, 4};
  resaved.insert(resaved.begin() + 12, std::begin(junk), std::end(junk));
  std::uint32_t riff = 0;
  for (int k = 3; k >= 0; --k) riff = riff << 8 | resaved[4 + static_cast<std::size_t>(k)];
  riff += sizeof junk;
  for (std::size_t k = 0; k < 4; ++k) resaved[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
  std::vector<std::uint8_t> other_vag = entry;
  other_vag[60] ^= 1;  // a byte of the second frame

  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    SoundFileKind kind;
    bool own;
  } rows[] = {
      {"the entry's bytes", entry, SoundFileKind::kVAG, true},
      {"a byte changed", other_vag, SoundFileKind::kVAG, false},
      {"vag2wav's WAV file", wav, SoundFileKind::kWAV, true},
      {"the samples written another way", resaved, SoundFileKind::kWAV, true},
      {"a sample changed", EncodeWAV(edited).value(), SoundFileKind::kWAV, false},
      {"the loop left out", EncodeWAV(unlooped).value(), SoundFileKind::kWAV, false},
      {"another rate", EncodeWAV(faster).value(), SoundFileKind::kWAV, false},
      {"no WAV file", entry, SoundFileKind::kWAV, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Result<bool> own = HoldsEntrysSound(row.file, row.kind, entry);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, row.own);
  }
  EXPECT_FALSE(HoldsEntrysSound(wav, SoundFileKind::kWAV, View("not a VAG file")));
}

}  // namespace
}  // namespace tonecrate
