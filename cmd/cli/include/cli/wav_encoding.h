// A WAV file encoded as a VAG file, as wav2vag and wadpatch both encode one: for an archive's
// game, or to take the place of a sound of the archive; read a block at a time, from a file at
// offsets, from a stream or from memory.
#ifndef CLI_WAV_ENCODING_H_
#define CLI_WAV_ENCODING_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/inputs.h"
#include "tonecrate/bytes.h"
#include "tonecrate/encode.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace cli {

// A loop as --loop gives it: each end a sample frame, or a time in seconds, which the sound's
// rate turns into one (the first sample frame at or after the start, the last before the end).
struct LoopRequest {
  struct Point {
    std::uint64_t frame = 0;
    std::optional<std::string> seconds;  // the decimal as given, "1.5"
  };
  Point first;
  Point last;  // in seconds: the time at which the loop ends
  // "auto": the loop is found in the sound (see tonecrate::FindLoop); "auto:A:B": near A and B.
  bool automatic = false;
  bool near = false;
};

// "A:B": each a whole number of sample frames, or a number of seconds followed by "s" ("1.5s");
// "auto" or "auto:A:B". Fails with what was expected.
tonecrate::Result<LoopRequest> ReadLoopRequest(std::string_view text);

// A length as --loop-crossfade takes it: a whole number of sample frames, or a number of seconds
// followed by "s" ("0.05s").
tonecrate::Result<LoopRequest::Point> ReadDuration(std::string_view text);
// The sample frames it stands for at `sample_rate`, the nearest whole number.
tonecrate::Result<std::uint64_t> FramesOf(const LoopRequest::Point& duration,
                                          std::uint32_t sample_rate);

// The request at `sample_rate`; fails where its end comes before its start.
tonecrate::Result<tonecrate::SoundInfo::Loop> ResolveLoop(const LoopRequest& request,
                                                          std::uint32_t sample_rate);

struct WavEncoding {
  unsigned quality = tonecrate::kDefaultEncoderQuality;
  // The loop asked for in place of the WAV file's; `no_loop` makes none at all.
  std::optional<LoopRequest> loop;
  bool no_loop = false;
  // The loop's end blended into what comes before its start over this long (see
  // tonecrate::LoopCrossfade); nothing where not asked.
  std::optional<LoopRequest::Point> crossfade;
  // The sound taken the place of, whose byte order, rate, channels, loop (where the WAV file
  // has none) and name the VAG file has; or null, and then `byte_order` and `name`.
  const tonecrate::SoundSlot* slot = nullptr;
  tonecrate::ByteOrder byte_order = tonecrate::ByteOrder::kBigEndian;
  std::string_view name;
  unsigned threads = 1;  // see EncoderSettings
};

struct VAGFromWav {
  // With `kept`, the file stays in the encoder (see VAGEncoder::FinishKept) and vag.file is
  // empty.
  tonecrate::EncodedVAG vag;
  std::shared_ptr<const tonecrate::VAGEncoder> kept;
  // Where the WAV file's data chunk declares more bytes than there are, which it encodes as far
  // as they go (see DescribeCutShort).
  std::optional<tonecrate::SoundInfo::Shortfall> cut_short;
  // The loop --loop=auto found, in the WAV file's sample frames.
  std::optional<tonecrate::SoundInfo::Loop> found_loop;
};

// What a line about the file says of the loop --loop=auto found: ", found at sample frames A
// to B of the WAV file", or nothing.
std::string DescribeFoundLoop(const std::optional<tonecrate::SoundInfo::Loop>& found);

// "data chunk is cut short (300 of 400 bytes)", for a line to put "the" or "the file's" before.
std::string DescribeCutShort(const tonecrate::SoundInfo::Shortfall& cut);

// Called now and then with the sample frames encoded so far and, where it is known, how many
// there are.
using EncodingProgress =
    std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// Progress for an encoding that takes a while, shown through `show` as "`prefix`: 42% encoded"
// (or "1.50 s encoded" where the total is not known, at `sample_rate`): nothing for its first
// second, then a few times a second. Nothing at all without `show`.
EncodingProgress TimedProgress(std::function<void(std::string_view)> show, std::string prefix,
                               std::uint32_t sample_rate);

// Fails with what keeps the WAV file from being encoded: the reader's message, more channels
// than a VAG file holds, a loop that cannot be kept (where the smpl chunk marks it, the message
// names it and --no-loop), a sound that does not fit the slot.
tonecrate::Result<VAGFromWav> EncodeVAGFromWav(tonecrate::WavReader& reader,
                                               const WavEncoding& encoding,
                                               const EncodingProgress& progress = {},
                                               bool keep_in_encoder = false);

// The reader of `input`, read at offsets, as a stream, or in memory, as it was opened.
tonecrate::Result<tonecrate::WavReader> OpenWavReader(const Input& input);

// A WAV file in memory.
tonecrate::Result<VAGFromWav> EncodeVAGFromWavFile(tonecrate::ByteView wav,
                                                   const WavEncoding& encoding,
                                                   const EncodingProgress& progress = {});

}  // namespace cli

#endif  // CLI_WAV_ENCODING_H_
