// The page's way into the library: bytes in (copied by the page into the module's memory), plain
// values out. Every rule is the library's or the commands', so that the page and the commands
// cannot disagree; the page only shows and plays what comes back.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/file_name.h"
#include "cli/quote.h"
#include "cli/replacement.h"
#include "cli/report.h"
#include "cli/utf8.h"
#include "tonecrate/bytes.h"
#include "tonecrate/encode.h"
#include "tonecrate/format.h"
#include "tonecrate/game.h"
#include "tonecrate/patch.h"
#include "tonecrate/repack.h"
#include "tonecrate/sound.h"
#include "tonecrate/vag.h"
#include "tonecrate/wav.h"

namespace {

using emscripten::val;

tonecrate::ByteView Bytes(std::uintptr_t data, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(data), size};
}

// A copy in a JavaScript array, which outlives any growth of the module's memory.
val Copy(tonecrate::ByteView bytes) {
  return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

val Copy(std::string_view text) {
  return Copy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

val Facts(const tonecrate::SoundInfo& sound) {
  val facts = val::object();
  facts.set("sampleRate", sound.sample_rate);
  facts.set("channels", sound.channels);
  facts.set("frames", static_cast<double>(sound.frame_count));
  if (sound.loop) {
    facts.set("loopFirst", static_cast<double>(sound.loop->first));
    facts.set("loopLast", static_cast<double>(sound.loop->last));
  }
  if (sound.cut_short) {
    facts.set("present", static_cast<double>(sound.cut_short->present));
    facts.set("declared", static_cast<double>(sound.cut_short->declared));
  }
  facts.set("skippedFrames", static_cast<double>(sound.skipped_frames));
  // In vag2wav's words.
  facts.set("duration", cli::DescribeDuration(sound));
  facts.set("loop", cli::DescribeLoop(sound));
  facts.set("description", cli::DescribeSound(sound));
  return facts;
}

// `sound` as the page shows a file: its facts, or why it has none.
void SetFacts(val& item, const tonecrate::Result<tonecrate::SoundInfo>& sound) {
  if (sound) {
    item.set("sound", Facts(*sound));
  } else {
    item.set("soundError", sound.error().message());
  }
}

// A line as a terminal shows it: the names' control and format characters escaped, without its
// line feed.
std::string Shown(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return cli::EscapeForTerminal(line);
}

// A piece of the file the page opened, read at offsets by `read(offset, size)`, a function of
// the page's that returns the file's bytes as a Uint8Array (a worker reads a File so, at once).
class PageFileSource final : public tonecrate::ByteSource {
 public:
  PageFileSource(val read, std::uint64_t offset, std::uint64_t size)
      : read_(std::move(read)), offset_(offset), size_(size) {}
  std::uint64_t size() const override { return size_; }
  tonecrate::Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    const val bytes = read_(static_cast<double>(offset_ + offset), static_cast<double>(out.size()));
    if (bytes["length"].as<std::size_t>() != out.size()) {
      return tonecrate::Error("the archive changed while it was being read");
    }
    val(emscripten::typed_memory_view(out.size(), out.data())).call<void>("set", bytes);
    return {};
  }

 private:
  val read_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

// An archive scanned as the page reads it, a chunk at a time, with its sounds' facts: from the
// whole file where the page holds it in the module's memory (`whole`), else from the bytes the
// scan holds of each piece, and for a piece longer than those from `read`. Then listed for a
// game with the lines wadcarve prints of it: its progress, then its listing or its error.
// Without a dictionary the files are numbered, as for game 3.
class ArchiveScan {
 public:
  // `game` 0 and below included; `guess`: the game whose magic comes first. `layout`: -1 as
  // the words tell it, else 1 for stereo, 0 for mono, as an earlier scan found it.
  ArchiveScan(bool guess, int game, int layout, std::uintptr_t whole, double most_held)
      : whole_(whole),
        scan_(tonecrate::VAGScan::Options{
            guess ? std::nullopt : std::optional(static_cast<std::int8_t>(game)),
            layout < 0 ? std::nullopt : std::optional(layout == 1),
            static_cast<std::size_t>(most_held)}) {}

  // Room in the module's memory for the next chunk, kept from one chunk to the next.
  std::uintptr_t room(std::size_t size) {
    if (room_.size() < size) room_.resize(size);
    return reinterpret_cast<std::uintptr_t>(room_.data());
  }

  // The next `size` bytes of the archive at `chunk`: "go on", "start again" (from the first
  // byte, to a scan told the layout) or an error.
  std::string feed(std::uintptr_t chunk, std::size_t size) {
    const tonecrate::Result<tonecrate::VAGScan::Outcome> fed =
        scan_.Feed(Bytes(chunk, size), Sink());
    if (!fed) return fed.error().message();
    return *fed == tonecrate::VAGScan::Outcome::kGoOn ? "go on" : "start again";
  }

  // The archive has ended; a piece too long to hold is read again with `read` for its facts.
  std::string end(val read) {
    if (const tonecrate::Status ended = scan_.End(Sink()); !ended) return ended.error().message();
    for (const Unheld& unheld : unheld_) {
      PageFileSource piece(read, unheld.offset, unheld.size);
      tonecrate::Result<tonecrate::VAGDecoder> decoder = tonecrate::VAGDecoder::Open(piece);
      facts_[unheld.index] =
          decoder ? tonecrate::Result<tonecrate::SoundInfo>(decoder->info())
                  : tonecrate::Result<tonecrate::SoundInfo>(std::move(decoder).error());
    }
    unheld_.clear();
    return "";
  }

  int layout() const { return scan_.stereo() ? 1 : 0; }
  bool cutsFor(int game) const { return scan_.CutsFor(static_cast<std::int8_t>(game)); }
  int guessGame(std::size_t dict_size) const { return scan_.GuessGame(dict_size); }

  // {report, lastLine, entries} or {report, lastLine, error}, as wadcarve lists the archive for
  // `game`: the report its lines, each as a terminal shows it, without the last line feed.
  val list(std::uintptr_t dict, std::size_t dict_size, bool has_dictionary, int game) const {
    std::optional<tonecrate::ByteView> dictionary;
    if (has_dictionary) dictionary = Bytes(dict, dict_size);
    // One string of lines, not a string for each: a list of 100,000 sounds leaves the page's
    // collector two of them rather than 200,000.
    std::string report;
    std::string last_line;
    const auto print = [&](std::string_view line) {
      if (!report.empty()) report += '\n';
      last_line = Shown(line);
      report += last_line;
    };
    const tonecrate::Result<std::vector<tonecrate::VAGPiece>> pieces =
        scan_.Name(dictionary, static_cast<std::int8_t>(game), print);
    val result = val::object();
    if (!pieces) {
      const std::string line = Shown(cli::ErrorLine(cli::CarveFailure(pieces.error())));
      print(line);
      result.set("report", report);
      result.set("lastLine", last_line);
      result.set("error", line);
      return result;
    }
    val list = val::array();
    for (std::size_t k = 0; k < pieces->size(); ++k) {
      const tonecrate::VAGPiece& piece = (*pieces)[k];
      print(cli::ListedEntryLine(piece.Name));
      val item = val::object();
      item.set("number", static_cast<double>(k + 1));
      item.set("name", Copy(piece.Name));
      item.set("shown", cli::EscapeForTerminal(piece.Name));
      item.set("offset", static_cast<double>(piece.offset));
      item.set("size", static_cast<double>(piece.size));
      SetFacts(item, facts_[k]);
      list.call<void>("push", item);
    }
    print(cli::EntryCountLine(pieces->size()));
    result.set("report", report);
    result.set("lastLine", last_line);
    result.set("entries", list);
    return result;
  }

 private:
  tonecrate::VAGScan::PieceSink Sink() {
    return [this](std::uint64_t offset, std::uint64_t size,
                  std::optional<tonecrate::ByteView> bytes) {
      if (whole_ != 0) {
        bytes = Bytes(whole_ + static_cast<std::uintptr_t>(offset), static_cast<std::size_t>(size));
      }
      if (bytes) {
        facts_.push_back(tonecrate::InspectVAG(*bytes));
      } else {
        unheld_.push_back({facts_.size(), offset, size});
        facts_.push_back(tonecrate::Error("not read yet"));
      }
    };
  }

  std::uintptr_t whole_;
  tonecrate::VAGScan scan_;
  std::vector<std::uint8_t> room_;
  std::vector<tonecrate::Result<tonecrate::SoundInfo>> facts_;
  // The pieces whose facts wait for the archive's end, and where they lie.
  struct Unheld {
    std::size_t index;
    std::uint64_t offset;
    std::uint64_t size;
  };
  std::vector<Unheld> unheld_;
};

// The facts of a carved file's sound, or why it has none.
val Inspect(std::uintptr_t file, std::size_t size) {
  val result = val::object();
  SetFacts(result, tonecrate::InspectVAG(Bytes(file, size)));
  return result;
}

// How many of the first bytes of a carved file of `file_size` bytes give its sound, told its
// first bytes (kVAGHeadSize of them, or all of a shorter file).
double ReadExtent(std::uintptr_t head, std::size_t head_size, double file_size) {
  return static_cast<double>(
      tonecrate::VAGReadExtent(Bytes(head, head_size), static_cast<std::uint64_t>(file_size)));
}

// The header magic of the game's archive: "VAGp" or "pGAV".
std::string MagicOfGame(int game) {
  return std::string(tonecrate::ProfileOf(static_cast<std::int8_t>(game)).separator);
}

// Whether the bytes start with a VAG header's magic, of either byte order.
bool StartsWithHeader(std::uintptr_t bytes, std::size_t size) {
  return tonecrate::KindOfFile(Bytes(bytes, size)) == tonecrate::FileKind::kVAG;
}

// A carved file's sound, decoded a block at a time as vag2wav decodes it, as one array of
// samples from -1 to 1 per channel, with the lowest and the highest sample of each of `columns`
// stretches of it per channel, which draw its waveform.
val Decode(std::uintptr_t file, std::size_t size, std::size_t columns) {
  tonecrate::Result<tonecrate::VAGDecoder> decoder = tonecrate::VAGDecoder::Open(Bytes(file, size));
  val result = val::object();
  if (!decoder) {
    result.set("error", decoder.error().message());
    return result;
  }
  const tonecrate::SoundInfo& info = decoder->info();
  result.set("facts", Facts(info));
  const std::size_t channels = info.channels;
  const auto frame_count = static_cast<std::size_t>(info.frame_count);
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frame_count));
  std::vector<std::int16_t> block(tonecrate::kDecodeBlockFrames * channels);
  std::size_t done = 0;
  // A file in memory is read without fail.
  while (const std::size_t frames = decoder->Read(block).value()) {
    // The decoder gives the frames its facts count, no more.
    if (done + frames > frame_count) break;
    for (std::size_t c = 0; c < channels; ++c) {
      float* plane = planes[c].data() + done;
      for (std::size_t i = 0; i < frames; ++i) {
        plane[i] = static_cast<float>(block[i * channels + c]) * (1.0f / 32768.0f);
      }
    }
    done += frames;
  }
  val out = val::array();
  for (const std::vector<float>& plane : planes) {
    out.call<void>("push", val::global("Float32Array")
                               .new_(emscripten::typed_memory_view(plane.size(), plane.data())));
  }
  result.set("samples", out);
  std::vector<float> peaks(channels * columns * 2);
  for (std::size_t c = 0; c < channels; ++c) {
    const std::vector<float>& plane = planes[c];
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t begin = x * frame_count / columns;
      const std::size_t end = std::max((x + 1) * frame_count / columns, begin + 1);
      float low = 0;
      float high = 0;
      for (std::size_t i = begin; i < end && i < frame_count; ++i) {
        low = std::min(low, plane[i]);
        high = std::max(high, plane[i]);
      }
      peaks[(c * columns + x) * 2] = low;
      peaks[(c * columns + x) * 2 + 1] = high;
    }
  }
  result.set(
      "peaks",
      val::global("Float32Array").new_(emscripten::typed_memory_view(peaks.size(), peaks.data())));
  return result;
}

// Decodes a second of made-up sound a few times, so that the browser has compiled the decoder
// in full before the first sound is chosen: until then it runs a quicker, slower compilation.
void WarmUp() {
  constexpr std::size_t kFrames = 65536;
  std::vector<std::uint8_t> file(tonecrate::kVAGHeaderSize + tonecrate::kVAGFrameSize * kFrames);
  for (std::size_t at = tonecrate::kVAGHeaderSize; at < file.size(); ++at) {
    file[at] = static_cast<std::uint8_t>(at * 2654435761u >> 13);
  }
  // Every frame with a predictor and a shift the decoder knows, and no flag.
  for (std::size_t at = tonecrate::kVAGHeaderSize; at < file.size();
       at += tonecrate::kVAGFrameSize) {
    file[at] = static_cast<std::uint8_t>((at / 16 % 5) << 4 | (at / 80 % 12));
    file[at + 1] = 0;
  }
  tonecrate::VAGHeader header;
  header.data_size = static_cast<std::uint32_t>(file.size() - tonecrate::kVAGHeaderSize);
  header.sample_rate = 22050;
  tonecrate::WriteVAGHeader(header, file.data());
  for (int round = 0; round < 4; ++round) {
    Decode(reinterpret_cast<std::uintptr_t>(file.data()), file.size(), 960);
  }
}

// The bytes of the WAV file vag2wav writes of a carved file.
val Wav(std::uintptr_t file, std::size_t size) {
  tonecrate::Result<tonecrate::VAGDecoder> decoder = tonecrate::VAGDecoder::Open(Bytes(file, size));
  if (!decoder) return val(decoder.error().message());
  const tonecrate::Result<tonecrate::WavFraming> framing = tonecrate::FrameWAV(decoder->info());
  if (!framing) return val(framing.error().message());
  std::vector<std::uint8_t> wav;
  wav.reserve(static_cast<std::size_t>(framing->size));
  const tonecrate::Status written =
      tonecrate::WriteWAV(*decoder, *framing, [&](tonecrate::ByteView bytes) -> tonecrate::Status {
        wav.insert(wav.end(), bytes.begin(), bytes.end());
        return {};
      });
  if (!written) return val(written.error().message());
  return Copy(tonecrate::ByteView(wav));
}

// Why the file name of an entry ("<name>.VAGp", or its WAV file's) cannot go into a .zip, in
// the commands' words; null when nothing keeps it out.
val RefusedName(const std::string& name, const std::string& extension) {
  if (const std::optional<std::string> refusal = cli::ArchivedFileNameRefusal(name, extension)) {
    return val(*refusal);
  }
  return val::null();
}

// The slot of the entry whose bytes are `replaced`, in the byte order of `game`'s archive.
tonecrate::Result<tonecrate::SoundSlot> SlotFor(std::uintptr_t replaced, std::size_t size,
                                                int game) {
  return cli::SlotToReplace(Bytes(replaced, size), static_cast<std::int8_t>(game));
}

val Made(tonecrate::Result<std::vector<std::uint8_t>> file) {
  val result = val::object();
  if (!file) {
    result.set("error", file.error().message());
  } else {
    result.set("vag", Copy(tonecrate::ByteView(*file)));
  }
  return result;
}

// A VAG file (either byte order) that replaces the entry whose bytes are `replaced`, checked
// and put into the archive's byte order as wadpatch puts it: {vag} or {error}.
val ReplacementFromVag(std::uintptr_t file, std::size_t size, std::uintptr_t replaced,
                       std::size_t replaced_size, int game) {
  tonecrate::Result<tonecrate::SoundSlot> slot = SlotFor(replaced, replaced_size, game);
  if (!slot) return Made(std::move(slot).error());
  return Made(cli::PrepareVagFile(Bytes(file, size), *slot));
}

// `request.frames` sample frames at `request.samples` (16-bit, the channels side by side), at
// the slot's rate and channels (`request.rate`, `request.channels`), encoded for the slot of the
// entry whose `request.slotSize` bytes are at `request.slot`, of game `request.game`, at
// wav2vag's default quality a block at a time, as wadpatch encodes a WAV file: the loop given
// (`request.loop`, {first, last}, or null), else the slot's, its end blended into what comes
// before its start over `request.crossfade` sample frames where that is not 0 (see
// tonecrate::LoopCrossfade). `request.progress` is called with the sample frames encoded so far
// after each block.
val ReplacementFromSamples(val request) {
  tonecrate::Result<tonecrate::SoundSlot> slot =
      SlotFor(request["slot"].as<std::uintptr_t>(), request["slotSize"].as<std::size_t>(),
              request["game"].as<int>());
  if (!slot) return Made(std::move(slot).error());
  tonecrate::PcmSound sound;
  sound.sample_rate = static_cast<std::uint32_t>(request["rate"].as<double>());
  sound.channels = static_cast<std::uint16_t>(request["channels"].as<int>());
  sound.samples = std::span(
      reinterpret_cast<const std::int16_t*>(request["samples"].as<std::uintptr_t>()),
      static_cast<std::size_t>(request["frames"].as<double>()) * sound.channels);
  if (const val loop = request["loop"]; !loop.isNull() && !loop.isUndefined()) {
    sound.loop = tonecrate::SoundInfo::Loop{static_cast<std::uint64_t>(loop["first"].as<double>()),
                                            static_cast<std::uint64_t>(loop["last"].as<double>())};
  }
  const val progress = request["progress"];
  const auto crossfade = static_cast<std::uint64_t>(request["crossfade"].as<double>());
  tonecrate::Result<tonecrate::EncodedVAG> encoded =
      tonecrate::EncodeForSlot(sound, *slot, {},
                               {.keep_slot_loop = true,
                                .crossfade = crossfade,
                                .progress = [&](std::uint64_t done) {
                                  if (!progress.isUndefined()) progress(static_cast<double>(done));
                                }});
  if (!encoded) return Made(std::move(encoded).error());
  return Made(std::move(encoded->file));
}

// The loop of a WAV file's smpl chunk, in its sample frames at its rate: {first, last, rate},
// or null where it has none or is no WAV file the library reads.
val WavLoop(std::uintptr_t file, std::size_t size) {
  tonecrate::Result<tonecrate::WavReader> reader = tonecrate::WavReader::Open(Bytes(file, size));
  if (!reader || !reader->format().loop) return val::null();
  val loop = val::object();
  if (tonecrate::Status forward = tonecrate::CheckForwardLoop(reader->format()); !forward) {
    loop.set("error", forward.error().message());
    return loop;
  }
  loop.set("first", static_cast<double>(reader->format().loop->first));
  loop.set("last", static_cast<double>(reader->format().loop->last));
  loop.set("rate", static_cast<double>(reader->format().sample_rate));
  return loop;
}

// The archive of `request.wadSize` bytes at `request.wad`, its dictionary's `request.dictSize`
// at `request.dict`, of game `request.game`, with `request.replacements` ([{entry, pointer,
// size}], entries counted from 0) as the library plans it: {ranges: [{kind: "copy", offset,
// size} | {kind: "write", replacement, offset, size} | {kind: "zeros", size}], size,
// dictionary (where it changes), placed}, or {error, entry} with the library's refusal.
val PlanArchive(val request) {
  const auto wad = request["wad"].as<std::uintptr_t>();
  const auto wad_size = request["wadSize"].as<std::size_t>();
  const auto dict = request["dict"].as<std::uintptr_t>();
  const auto dict_size = request["dictSize"].as<std::size_t>();
  const int game = request["game"].as<int>();
  const val replacements_in = request["replacements"];
  std::vector<tonecrate::Replacement> replacements;
  const auto count = replacements_in["length"].as<std::size_t>();
  for (std::size_t k = 0; k < count; ++k) {
    const val item = replacements_in[k];
    replacements.push_back(
        {item["entry"].as<std::size_t>(),
         Bytes(item["pointer"].as<std::uintptr_t>(), item["size"].as<std::size_t>())});
  }
  tonecrate::Result<tonecrate::PatchPlan, tonecrate::PatchRefusal> plan =
      tonecrate::PlanPatch(Bytes(wad, wad_size), Bytes(dict, dict_size),
                           static_cast<std::int8_t>(game), replacements, 1);
  val result = val::object();
  if (!plan) {
    result.set("error", plan.error().error.message());
    if (plan.error().entry) result.set("entry", static_cast<double>(*plan.error().entry));
    return result;
  }
  val ranges = val::array();
  for (const tonecrate::PatchRange& range : plan->ranges) {
    val item = val::object();
    item.set("size", static_cast<double>(range.size));
    switch (range.kind) {
      case tonecrate::PatchRange::Kind::kCopy:
        item.set("kind", std::string("copy"));
        item.set("offset", static_cast<double>(range.offset));
        break;
      case tonecrate::PatchRange::Kind::kZeros:
        item.set("kind", std::string("zeros"));
        break;
      case tonecrate::PatchRange::Kind::kWrite:
        item.set("kind", std::string("write"));
        // Which replacement's bytes, and where in them.
        item.set("replacement", static_cast<double>(range.replacement));
        item.set("offset", static_cast<double>(range.offset));
        break;
    }
    ranges.call<void>("push", item);
  }
  result.set("ranges", ranges);
  result.set("size", static_cast<double>(plan->size));
  if (plan->dictionary) result.set("dictionary", Copy(tonecrate::ByteView(*plan->dictionary)));
  val placed = val::array();
  for (const tonecrate::PlacedReplacement& where : plan->placed) {
    val item = val::object();
    item.set("entry", static_cast<double>(where.entry));
    item.set("slot", static_cast<double>(where.slot));
    item.set("oldSlot", static_cast<double>(where.old_slot));
    placed.call<void>("push", item);
  }
  result.set("placed", placed);
  return result;
}

}  // namespace

// `name` as a terminal shows it, for a carved file's name.
std::string ShownName(const std::string& name) { return cli::EscapeForTerminal(name); }

// The files named `file_names` (strings) matched to the entries named `entry_names` (their
// bytes, Uint8Arrays), as wadpatch --from matches a folder's files: {matched: [{name, entry,
// kind: "vag" or "wav"}], unmatched: [{name, why}]}, entries counted from 0.
val MatchFolder(val entry_names, val file_names) {
  const auto strings = [](const val& array) {
    std::vector<std::string> out(array["length"].as<std::size_t>());
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = array[k].as<std::string>();
    return out;
  };
  const tonecrate::FolderMatch match =
      tonecrate::MatchFolder(strings(entry_names), strings(file_names));
  val matched = val::array();
  for (const tonecrate::MatchedFile& file : match.matched) {
    val item = val::object();
    item.set("name", file.name);
    item.set("entry", static_cast<double>(file.entry));
    item.set("kind", std::string(file.kind == tonecrate::SoundFileKind::kVAG ? "vag" : "wav"));
    matched.call<void>("push", item);
  }
  val unmatched = val::array();
  for (const tonecrate::UnmatchedFile& file : match.unmatched) {
    val item = val::object();
    item.set("name", file.name);
    item.set("why", file.why);
    unmatched.call<void>("push", item);
  }
  val result = val::object();
  result.set("matched", matched);
  result.set("unmatched", unmatched);
  return result;
}

// Whether the file (a VAG file, or a WAV file where `wav`) holds the entry's own sound, as
// wadpatch --from leaves such a file out; false where the entry cannot be decoded.
bool HoldsEntrysSound(std::uintptr_t file, std::size_t size, bool wav, std::uintptr_t entry,
                      std::size_t entry_size) {
  const tonecrate::Result<bool> own = tonecrate::HoldsEntrysSound(
      Bytes(file, size), wav ? tonecrate::SoundFileKind::kWAV : tonecrate::SoundFileKind::kVAG,
      Bytes(entry, entry_size));
  return own && *own;
}

EMSCRIPTEN_BINDINGS(tonecrate) {
  emscripten::function("shown", &ShownName);
  emscripten::class_<ArchiveScan>("ArchiveScan")
      .constructor<bool, int, int, std::uintptr_t, double>()
      .function("room", &ArchiveScan::room)
      .function("feed", &ArchiveScan::feed)
      .function("end", &ArchiveScan::end)
      .function("layout", &ArchiveScan::layout)
      .function("cutsFor", &ArchiveScan::cutsFor)
      .function("guessGame", &ArchiveScan::guessGame)
      .function("list", &ArchiveScan::list);
  emscripten::function("inspect", &Inspect);
  emscripten::function("magicOfGame", &MagicOfGame);
  emscripten::function("readExtent", &ReadExtent);
  emscripten::constant("vagHeadSize", tonecrate::kVAGHeadSize);
  emscripten::function("startsWithHeader", &StartsWithHeader);
  emscripten::function("decode", &Decode);
  emscripten::function("warmUp", &WarmUp);
  emscripten::function("wav", &Wav);
  emscripten::function("refusedName", &RefusedName);
  emscripten::function("replacementFromVag", &ReplacementFromVag);
  emscripten::function("replacementFromSamples", &ReplacementFromSamples);
  emscripten::function("wavLoop", &WavLoop);
  emscripten::function("planArchive", &PlanArchive);
  emscripten::function("matchFolder", &MatchFolder);
  emscripten::function("holdsEntrysSound", &HoldsEntrysSound);
}
