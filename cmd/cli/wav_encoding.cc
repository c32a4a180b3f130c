/*
 * Turns a WAV sound into an encoded VAG, and reads the loop and duration options that steer it.
 * Option text becomes a LoopRequest or a Point before the sample rate is known, so times stay
 * decimal text until ResolveLoop or FramesOf turns them into sample frames. EncodeVAGFromWav then
 * settles the loop, fits the format to a slot if there is one, prepares the crossfade and feeds
 * the encoder block by block. A WavReader is read forward once, so a sound searched for its loop
 * is held in memory and encoded from there.
 */
#include "cli/wav_encoding.h"

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/report.h"

namespace cli {
namespace {

using tonecrate::Error;
using tonecrate::Result;
using tonecrate::Status;

// The sample frames encoded at a time: a few hundred KiB, whatever the sound's length.
constexpr std::size_t kBlockFrames = tonecrate::kDecodeBlockFrames;

// A number of seconds as --loop takes it, "1.5": digits, then a point and at most 9 digits;
// kept as its whole seconds and the part after the point over `scale`.
struct Decimal {
  // "1.05" becomes whole 1, part 5 and scale 100: the scale keeps the zero that part alone would
  // lose. Without a fraction, part 0 over scale 1 adds nothing.
  std::uint64_t whole = 0;
  std::uint64_t part = 0;
  std::uint64_t scale = 1;
};

std::optional<Decimal> ReadDecimal(std::string_view text) {
  const std::size_t point = text.find('.');
  // Without a point, `point` is npos and substr gives the whole text.
  const std::string_view whole = text.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : text.substr(point + 1);
  // Either side of the point may be empty, so ".5" and "5." pass while "." does not. Nine digits
  // keep part below 10^9, so that its product with a 32-bit rate fits 64 bits in FrameAt.
  if ((whole.empty() && part.empty()) || part.size() > 9) return std::nullopt;
  Decimal decimal;
  if (!whole.empty() && !ReadWholeNumber(whole, decimal.whole)) return std::nullopt;
  for (const char digit : part) {
    if (digit < '0' || digit > '9') return std::nullopt;
    decimal.part = decimal.part * 10 + static_cast<std::uint64_t>(digit - '0');
    decimal.scale *= 10;
  }
  return decimal;
}

// Reads one end of a loop or a duration: text ending in "s" is a time, other text a frame number.
// Both callers answer a failure with a message of their own, so the error here carries none.
Result<LoopRequest::Point> ReadPoint(std::string_view text) {
  LoopRequest::Point point;
  if (!text.empty() && text.back() == 's') {
    const std::string_view seconds = text.substr(0, text.size() - 1);
    // The value is dropped and only the syntax checked, since the rate is not known yet; FrameAt
    // parses the kept text again.
    if (!ReadDecimal(seconds)) return Error("");
    point.seconds = std::string(seconds);
    return point;
  }
  if (!ReadWholeNumber(text, point.frame)) return Error("");
  return point;
}

// The sample frame nearest the time `seconds` at `rate`, from the decimal itself, so that no
// rounding of a double decides it.
Result<std::uint64_t> FrameAt(const std::string& seconds, std::uint32_t rate) {
  const std::optional<Decimal> time = ReadDecimal(seconds);
  // The rate divides here, so it must not be 0. The limit keeps whole * rate within half the
  // 64-bit range, which leaves room for the fraction's frames, at most one second's worth.
  if (!time || time->whole > std::numeric_limits<std::uint64_t>::max() / rate / 2) {
    return Error("the time " + seconds + "s is too long");
  }
  // Adding half the scale before dividing rounds to the nearest frame, a half upwards: 0.05s at
  // 22050 is (5 * 22050 + 50) / 100 = 1103, for an exact 1102.5.
  return time->whole * rate + (time->part * rate + time->scale / 2) / time->scale;
}

// The whole sound read into `held`, and the loop found in it as `request` asks.
Result<tonecrate::SoundInfo::Loop> FindLoopIn(tonecrate::WavReader& reader,
                                              const LoopRequest& request,
                                              std::vector<std::int16_t>& held) try {
  const tonecrate::WavFormat& wav = reader.format();
  std::size_t filled = 0;
  for (;;) {
    // Makes room for one more block behind what is already read. `filled` counts samples across
    // the channels, while Read answers in frames, hence the multiplication below.
    held.resize(filled + kBlockFrames * wav.channels);
    Result<std::size_t> read = reader.Read(std::span(held).subspan(filled));
    if (!read) return std::move(read).error();
    filled += *read * wav.channels;
    if (*read == 0) break;
  }
  // Drops the unused room of the last round, or the search would take its zeros for sound.
  held.resize(filled);
  std::optional<tonecrate::SoundInfo::Loop> near;
  if (request.near) {
    // The points are resolved like an explicit loop, but here they only tell the search where to
    // look.
    Result<tonecrate::SoundInfo::Loop> points = ResolveLoop(request, wav.sample_rate);
    if (!points) return std::move(points).error();
    near = *points;
  }
  Result<tonecrate::SoundInfo::Loop> found =
      tonecrate::FindLoop(held, wav.channels, wav.sample_rate, near);
  if (!found) {
    // The advice depends on what was tried: a search near given points can only be replaced by an
    // exact loop, while a free search can also be narrowed.
    return Error(found.error().message() +
                 (request.near ? ": --loop=A:B gives the loop itself"
                               : ": --loop=auto:A:B searches near A and B, --loop=A:B gives the "
                                 "loop itself"));
  }
  return found;
} catch (const std::bad_alloc&) {
  // The try spans the whole function, so running out of memory while holding a long sound becomes
  // an ordinary error.
  return tonecrate::OutOfMemoryError();
}

}  // namespace

std::string DescribeCutShort(const tonecrate::SoundInfo::Shortfall& cut) {
  return "data chunk is cut short (" + std::to_string(cut.present) + " of " +
         std::to_string(cut.declared) + " bytes)";
}

// Begins with a comma because it continues a sentence; with no found loop it is empty and can be
// appended all the same.
std::string DescribeFoundLoop(const std::optional<tonecrate::SoundInfo::Loop>& found) {
  if (!found) return {};
  return ", found at sample frames " + std::to_string(found->first) + " to " +
         std::to_string(found->last) + " of the WAV file";
}

Result<LoopRequest::Point> ReadDuration(std::string_view text) {
  Result<LoopRequest::Point> point = ReadPoint(text);
  if (!point) {
    return Error(
        "a number of sample frames (a whole number) or of seconds (a number and s, 0.05s) was "
        "expected");
  }
  return point;
}

// A duration in frames needs no rate; 0.05s at 44100 gives 2205 frames.
Result<std::uint64_t> FramesOf(const LoopRequest::Point& duration, std::uint32_t sample_rate) {
  if (!duration.seconds) return duration.frame;
  return FrameAt(*duration.seconds, sample_rate);
}

Result<LoopRequest> ReadLoopRequest(std::string_view text) {
  const Error expected(
      "A:B was expected, each a sample frame counted from 0 (a whole number) or a time in "
      "seconds (a number and s, 1.5s); or auto, or auto:A:B to search near A and B");
  constexpr std::string_view kAutomatic = "auto";
  if (text == kAutomatic) return LoopRequest{.first = {}, .last = {}, .automatic = true};
  const bool near = text.starts_with(std::string(kAutomatic) + ":");
  // Takes "auto:" off, so that "auto:100:200" goes on as "100:200" and shares the parsing of a
  // plain A:B.
  if (near) text.remove_prefix(kAutomatic.size() + 1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return expected;
  Result<LoopRequest::Point> first = ReadPoint(text.substr(0, colon));
  Result<LoopRequest::Point> last = ReadPoint(text.substr(colon + 1));
  if (!first || !last) return expected;
  LoopRequest request{*first, *last, near, near};
  // The order can be judged here only when both ends are frames, since a time has no frame before
  // the rate is known. Equal ends pass: the last frame belongs to the loop, so that is a loop of
  // one frame.
  if (!first->seconds && !last->seconds && last->frame < first->frame) {
    return Error("B comes before A");
  }
  return request;
}

// Gives both ends as frames, the last one included: "1s:2s" at 44100 becomes 44100 to 88199. An
// end given as a frame is taken as it stands.
Result<tonecrate::SoundInfo::Loop> ResolveLoop(const LoopRequest& request,
                                               std::uint32_t sample_rate) {
  tonecrate::SoundInfo::Loop loop{request.first.frame, request.last.frame};
  if (request.first.seconds) {
    Result<std::uint64_t> at = FrameAt(*request.first.seconds, sample_rate);
    if (!at) return std::move(at).error();
    loop.first = *at;
  }
  if (request.last.seconds) {
    // The loop ends at that time: its last sample frame is the one before.
    Result<std::uint64_t> at = FrameAt(*request.last.seconds, sample_rate);
    if (!at) return std::move(at).error();
    // Refused before the subtraction below, which would wrap 0 to the largest 64-bit number.
    if (*at == 0) return Error("the loop ends at 0 seconds, before it starts");
    loop.last = *at - 1;
  }
  return loop;
}

// The order of steps matters. The loop comes first from the request, else from the file, else from
// the slot; the crossfade needs that final loop, and the encoder starts from the final format.
// Checks that need the length of a stream wait until it has been read.
Result<VAGFromWav> EncodeVAGFromWav(tonecrate::WavReader& reader, const WavEncoding& encoding,
                                    const EncodingProgress& progress, bool keep_in_encoder) {
  const tonecrate::WavFormat& wav = reader.format();
  if (wav.channels > 2) {
    return Error("the WAV file has " + std::to_string(wav.channels) +
                 " channels; a VAG file holds one or two");
  }
  tonecrate::PcmFormat format;
  format.sample_rate = wav.sample_rate;
  format.channels = wav.channels;
  format.frame_count = wav.frame_count;
  format.name = encoding.name;
  // The smpl chunk's loop, where it is the one kept, is refused in words that name it.
  constexpr std::string_view kSmplLoop = "the smpl chunk's loop";
  const auto refused_smpl_loop = [](const Error& error) {
    return Error(error.message() + ": --no-loop leaves it out");
  };
  // Remembered so that a failure at the very end can be traced to the file's own loop and worded
  // accordingly.
  bool loop_from_file = false;
  // The whole sound, where its loop is to be found in it; else it is read a block at a time.
  std::vector<std::int16_t> held;
  std::optional<tonecrate::SoundInfo::Loop> found_loop;
  // no_loop outranks every source of a loop, and a requested loop outranks the one in the file.
  if (!encoding.no_loop && encoding.loop && encoding.loop->automatic) {
    Result<tonecrate::SoundInfo::Loop> found = FindLoopIn(reader, *encoding.loop, held);
    if (!found) return std::move(found).error();
    format.loop = found_loop = *found;
    // The sound has been read to its end, so its length is known even where the header gave none.
    format.frame_count = held.size() / wav.channels;
  } else if (!encoding.no_loop && encoding.loop) {
    Result<tonecrate::SoundInfo::Loop> loop = ResolveLoop(*encoding.loop, wav.sample_rate);
    if (!loop) return std::move(loop).error();
    format.loop = *loop;
  } else if (!encoding.no_loop && wav.loop) {
    if (Status forward = tonecrate::CheckForwardLoop(wav); !forward) {
      return Error(forward.error().message() +
                   ": --loop=A:B gives it a loop of its own, --no-loop none");
    }
    // A stream may have no frame count yet; the same check is made again with the real length if
    // finishing fails.
    if (Status kept = tonecrate::CheckLoop(*wav.loop, wav.frame_count, kSmplLoop); !kept) {
      return refused_smpl_loop(kept.error());
    }
    format.loop = wav.loop;
    loop_from_file = true;
  }
  // The crossfade, once the loop is known: the WAV file's, the one asked for, or the slot's.
  std::optional<tonecrate::LoopCrossfade> crossfade;
  // Only defined here and called after the slot is fitted, as the slot may supply the loop to
  // blend. No request leaves `crossfade` empty, which is not an error.
  const auto make_crossfade = [&]() -> Status {
    if (!encoding.crossfade) return {};
    if (!format.loop) return Error("--loop-crossfade blends a loop, and the sound has none");
    Result<std::uint64_t> length = FramesOf(*encoding.crossfade, wav.sample_rate);
    if (!length) return std::move(length).error();
    Result<tonecrate::LoopCrossfade> made =
        tonecrate::LoopCrossfade::Make(*format.loop, *length, wav.channels);
    if (!made) return std::move(made).error();
    crossfade.emplace(std::move(made).value());
    return {};
  };
  tonecrate::EncoderSettings settings{encoding.quality, encoding.byte_order, encoding.threads};
  // The slot's loop, where the file has none, is refused in words that say what else to do.
  const bool slot_loop = encoding.slot != nullptr && !encoding.no_loop && !format.loop &&
                         encoding.slot->info.loop.has_value();
  const auto refused_slot_loop = [](const Error& error) {
    return Error(error.message() + ": --loop=A:B gives it a loop of its own, --no-loop none");
  };
  // With a known length the slot's loop is judged before any encoding; otherwise the check waits
  // until the input is counted.
  if (slot_loop && format.frame_count) {
    if (Status kept = tonecrate::CheckSlotLoopTakesOver(*encoding.slot, *format.frame_count);
        !kept) {
      return refused_slot_loop(kept.error());
    }
  }
  if (encoding.slot != nullptr) {
    if (Status fitted = tonecrate::FitToSlot(*encoding.slot, !encoding.no_loop, format, settings);
        !fitted) {
      return std::move(fitted).error();
    }
  }
  // Must follow the fitting to the slot, or a sound that gets its loop there would be refused as
  // having none.
  if (Status made = make_crossfade(); !made) return std::move(made).error();
  Result<tonecrate::VAGEncoder> encoder = tonecrate::VAGEncoder::Start(format, settings);
  if (!encoder) return std::move(encoder).error();
  std::vector<std::int16_t> block;
  try {
    block.resize(kBlockFrames * wav.channels);
  } catch (const std::bad_alloc&) {
    return tonecrate::OutOfMemoryError();
  }
  std::uint64_t frames_read = 0;
  // Counts samples, not frames, as it indexes `held` directly.
  std::size_t held_at = 0;
  // Gives the encoding loop one way to read. After a search the reader is already at its end, so
  // the samples come from `held`; once those run out the count is 0, just as at the reader's end.
  const auto read_next = [&](std::span<std::int16_t> into) -> Result<std::size_t> {
    if (!found_loop) return reader.Read(into);
    const std::size_t count = std::min(into.size(), held.size() - held_at);
    std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(held_at), count, into.begin());
    held_at += count;
    return count / wav.channels;
  };
  // Ends when the encoder needs no more or when the input runs out, whichever is first, so part of
  // the input may stay unread.
  while (!encoder->complete()) {
    Result<std::size_t> read = read_next(block);
    if (!read) return std::move(read).error();
    if (*read == 0) break;
    frames_read += *read;
    // Blends in place, so it has to come before the write. Only the frames just read are passed
    // on: behind them a short read leaves samples of the previous block.
    if (crossfade) crossfade->Apply(std::span(block).first(*read * wav.channels));
    if (Status written = encoder->Write(std::span(block).first(*read * wav.channels)); !written) {
      return std::move(written).error();
    }
    if (progress) progress(encoder->frames_written(), wav.frame_count);
  }
  // A stream's length is known once it is read: what the slot's loop would leave unread counts.
  if (slot_loop && !wav.frame_count) {
    // Reads on only to count; the samples are overwritten and never encoded.
    for (;;) {
      Result<std::size_t> read = reader.Read(block);
      if (!read) return std::move(read).error();
      if (*read == 0) break;
      frames_read += *read;
    }
    if (Status kept = tonecrate::CheckSlotLoopTakesOver(*encoding.slot, frames_read); !kept) {
      return refused_slot_loop(kept.error());
    }
  }
  // Looked at only after the reading, since a late smpl chunk or a short data chunk shows itself
  // only then.
  const tonecrate::WavReader::Ending& ending = reader.ending();
  // A late loop matters only if it would have been used: a requested loop or no_loop makes it
  // irrelevant.
  if (ending.late_loop && !encoding.no_loop && !encoding.loop) {
    return Error("the smpl chunk comes after more than " +
                 std::to_string(tonecrate::WavReader::kStreamLookahead >> 20) +
                 " MiB of data in a stream, which cannot be read again to place its loop: "
                 "give the file itself, or --no-loop");
  }
  Result<tonecrate::EncodedVAG> encoded =
      keep_in_encoder ? encoder->FinishKept() : encoder->Finish();
  if (!encoded) {
    // A stream's length is known only at its end, and the smpl chunk's loop checked then.
    if (loop_from_file) {
      // If the loop fits the length after all, something else went wrong and the encoder's own
      // error is returned below.
      if (Status kept = tonecrate::CheckLoop(*format.loop, encoder->frames_written(), kSmplLoop);
          !kept) {
        return refused_smpl_loop(kept.error());
      }
    }
    return std::move(encoded).error();
  }
  VAGFromWav result{std::move(encoded).value(), nullptr, std::nullopt, found_loop};
  if (keep_in_encoder) {
    // The encoder moves into shared ownership only after it has finished, so the caller receives
    // it along with the result.
    result.kept = std::make_shared<const tonecrate::VAGEncoder>(std::move(encoder).value());
  }
  // A data chunk shorter than declared does not fail the encoding; it is handed on for the caller
  // to report.
  result.cut_short = ending.cut_short;
  return result;
}

// The bytes are the last resort, used when the input has neither a source nor a stream.
Result<tonecrate::WavReader> OpenWavReader(const Input& input) {
  if (input.source() != nullptr) return tonecrate::WavReader::Open(*input.source());
  if (input.stream() != nullptr) return tonecrate::WavReader::Open(*input.stream());
  return tonecrate::WavReader::Open(input.bytes());
}

Result<VAGFromWav> EncodeVAGFromWavFile(tonecrate::ByteView wav, const WavEncoding& encoding,
                                        const EncodingProgress& progress) {
  Result<tonecrate::WavReader> reader = tonecrate::WavReader::Open(wav);
  if (!reader) return std::move(reader).error();
  return EncodeVAGFromWav(*reader, encoding, progress);
}

// Wraps `show` so that it can be called after every block and still prints seldom. The times are
// measured on a steady clock, which changes to the system time do not disturb.
EncodingProgress TimedProgress(std::function<void(std::string_view)> show, std::string prefix,
                               std::uint32_t sample_rate) {
  using Clock = std::chrono::steady_clock;
  // An empty function comes back, which EncodeVAGFromWav tests for before calling.
  if (!show) return {};
  const Clock::time_point start = Clock::now();
  // Held by pointer so that copies of the returned function share one time, and because the
  // lambda's own captures are constant.
  auto shown = std::make_shared<Clock::time_point>(start);
  return [show = std::move(show), prefix = std::move(prefix), start, shown, sample_rate](
             std::uint64_t done, std::optional<std::uint64_t> total) {
    const Clock::time_point now = Clock::now();
    // Nothing is shown in the first second, so short jobs stay silent; after that, lines are at
    // least 250 ms apart.
    if (now - start < std::chrono::seconds(1) || now - *shown < std::chrono::milliseconds(250)) {
      return;
    }
    *shown = now;
    std::string text = prefix + ": ";
    // A percentage needs a known total other than 0: 150 of 400 frames shows 37%, rounded down.
    // Otherwise the seconds done so far are shown.
    if (total && *total > 0) {
      text += std::to_string(done * 100 / *total) + "% encoded";
    } else {
      text += Seconds(done, sample_rate) + " s encoded";
    }
    show(text);
  };
}

}  // namespace cli
