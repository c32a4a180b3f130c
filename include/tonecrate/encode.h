// Samples encoded as a VAG sound file: 4-bit ADPCM chosen against the decoder's own arithmetic.
#ifndef TONECRATE_ENCODE_H_
#define TONECRATE_ENCODE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tonecrate/game.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace tonecrate {

// How hard the encoder looks for the frames whose decoding lies nearest the samples. For each
// frame it tries every predictor and shift with each nibble the nearest; then it searches the
// best `refined_pairs` of them again with the nibbles beside the nearest (the best few choices
// kept from sample to sample); and it keeps the best `paths` whole paths from frame to frame,
// since each frame's choice is the history of the next.
struct EncoderQuality {
  unsigned refined_pairs;
  unsigned paths;
};

// The qualities EncoderSettings::quality chooses among, the fastest first.
inline constexpr std::array<EncoderQuality, 7> kEncoderQualities = {{
    {0, 1},
    {1, 1},
    {3, 1},
    {3, 2},
    {3, 4},
    {3, 8},
    {3, 16},
}};
inline constexpr unsigned kMaxEncoderQuality = kEncoderQualities.size() - 1;
inline constexpr unsigned kDefaultEncoderQuality = 1;

struct EncoderSettings {
  // A row of kEncoderQualities.
  unsigned quality = kDefaultEncoderQuality;
  // The header's: "VAGp" big-endian as game 1 holds its files, "pGAV" little-endian as the
  // other games do (ProfileOf(game).byte_order).
  ByteOrder byte_order = ByteOrder::kBigEndian;
  // With 2 or more, the two channels of a stereo sound are encoded side by side on two
  // threads; the bytes are the same on one.
  unsigned threads = 1;
};

// What EncodeVAG made: the file, and how the sound was laid out in it.
struct EncodedVAG {
  std::vector<std::uint8_t> file;
  // Sample frames put before the sound so that its loop starts a frame (see LoopLayout).
  std::uint32_t lead_in = 0;
  // The sound's frames as the file holds them: the lead-in, the sound, and the rest of its last
  // frame, or the loop as it is written.
  std::uint64_t frame_count = 0;
  std::optional<SoundInfo::Loop> loop;  // where the file's loop lies
  // How many times the file's loop holds the sound's (see LoopLayout).
  std::uint32_t loop_copies = 0;
};

// How a loop is written so that it plays without a seam, as the sound chip plays it: from its
// first frame to the end of its last, over and over, each pass predicting its first samples from
// the last two of the pass before.
//
// The loop starts a frame: silence goes before the sound (the lead-in) where its first sample is
// not the first of one. Its length becomes whole frames without a sample repeated or dropped at
// the seam: the loop is written `copies` times over, the fewest (1 to 28) after which the nearest
// whole number of frames lies within 0.1 % of its length (1.7 cents of pitch, below what a
// listener tells apart), and where that is not exactly its length, it is resampled to it by a
// windowed sinc (see LoopResampler). 28 copies are always whole frames, so the copies stop
// there; a loop of one frame runs over two, since a frame that both starts and ends a loop reads
// as the end marker. Every pass enters the loop with the same history: the frame before it
// (a frame of the loop's own tail, faded in from silence, where the loop starts the sound) is
// written to leave what the loop's last frame leaves, so that the join falls on a frame that
// plays once; where none can be, the last frame is written to leave what the first pass enters
// with, or the first to read less of it.
struct LoopLayout {
  // The sample frames put before the sound: silence up to the loop's first frame, or where the
  // loop starts the sound, one frame of its own last samples (`tail_lead_in`).
  std::uint32_t lead_in = 0;
  bool tail_lead_in = false;
  std::uint32_t copies = 1;
  std::uint64_t length = 0;  // in the file, in sample frames: whole frames, at least two
};
LoopLayout LayOutLoop(const SoundInfo::Loop& loop);
// One channel's loop as the encoder lays it out, the samples it aims the loop's frames at: the
// loop of `sound` LayOutLoop's copies times over, resampled to its length where that is not
// theirs. The loop must lie within the sound.
std::vector<std::int16_t> LaidOutLoop(std::span<const std::int16_t> sound,
                                      const SoundInfo::Loop& loop);

// The facts of a sound to encode, before its samples.
struct PcmFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;  // 1 or 2
  // The sample frames to repeat, first and last, both within the sound.
  std::optional<SoundInfo::Loop> loop;
  // For the header's 16-byte name field: cut at 16 bytes (at a character's start, where the
  // name is UTF-8), filled with NUL bytes.
  std::string_view name;
  // The sound's sample frames where they are known before they come: the loop is then checked
  // at the start, else at the end.
  std::optional<std::uint64_t> frame_count;
};

// The error of a loop that ends before it starts, or that is not within a sound of `frames`
// sample frames where that is known, the loop called `name` ("the loop (sample frames 5 to 900)
// is not within the sound's 800 sample frames"); or nothing.
Status CheckLoop(const SoundInfo::Loop& loop, std::optional<std::uint64_t> frames,
                 std::string_view name = "the loop");

// Encodes a sound given a block at a time, in the memory of the file it makes and a few blocks:
//
//   mono: the 48-byte header ("VAGp" big-endian, or "pGAV" little-endian as the settings say:
//     version 0x20, the data's size, the sample rate, the name), then frames of 16 bytes;
//     the last frame of the sound carries the end flag (the loop's end flags where there is a
//     loop), and an end-marker frame follows;
//   stereo: each channel so, in blocks of 8192 bytes that alternate, left first, the last of
//     each channel filled with zeros.
//
// The samples are padded to whole frames of 28 with silence. A loop is written as LoopLayout
// says, and the sound ends with it: samples after it are left out.
//
// No frame's data spells "VAGp", "pGAV", "Stereo" or "Mono", which the scan of an archive would
// take for a header or for its layout: where the nearest frame would, the nearest other one
// that does not is written (on ordinary sound, never). The same samples give the same bytes,
// however they are split into blocks, and encoding what this file decodes to gives this file
// again.
class VAGEncoder {
 public:
  // Fails on a sample rate of 0 or one too high for a WAV file of the sound (whose byte rate
  // is 32 bits), channels other than 1 and 2, a loop ending before it starts or outside the
  // frame_count, and a quality above kMaxEncoderQuality.
  static Result<VAGEncoder> Start(const PcmFormat& format, const EncoderSettings& settings = {});
  VAGEncoder(VAGEncoder&&) noexcept;
  VAGEncoder& operator=(VAGEncoder&&) noexcept;
  ~VAGEncoder();

  // The next sample frames, the channels side by side. Fails where the file would hold more
  // sound than its header's 32-bit size can say; the encoder is of no further use then.
  Status Write(std::span<const std::int16_t> samples);
  // Whether the sound so far reaches the end of its loop, after which samples are left out.
  bool complete() const;
  // The sample frames written so far.
  std::uint64_t frames_written() const;
  // The file. Fails where the loop is not within the sound.
  Result<EncodedVAG> Finish();
  // The same, the file kept in the encoder in the pieces it was made in (`file` is left empty),
  // for WriteFile to hand on without putting it together: the memory of one copy.
  Result<EncodedVAG> FinishKept();
  std::uint64_t file_size() const;
  // The kept file's bytes, in order, to `write`; stops at its first failure and returns it.
  Status WriteFile(const std::function<Status(ByteView)>& write) const;

 private:
  struct State;
  explicit VAGEncoder(std::unique_ptr<State> state);
  Result<EncodedVAG> Finish(bool keep);
  std::unique_ptr<State> state_;
};

// A loop's end blended into the sound before its first sample, so that the loop joins without
// a seam by construction, however the sound was cut: over the loop's last `length` sample
// frames its own samples fade out and the `length` frames before its first fade in, with equal
// power (a quarter sine each), until its last frame is the one just before its first. It
// changes the sound, so it is only done where asked. Applied to the sound as it comes, a block
// at a time; the frames before the loop are kept as they pass.
class LoopCrossfade {
 public:
  // Fails where `length` is 0, longer than the loop, or longer than what comes before it.
  static Result<LoopCrossfade> Make(const SoundInfo::Loop& loop, std::uint64_t length,
                                    std::uint16_t channels);
  // The sound's next sample frames, the channels side by side, changed where they are the
  // loop's last `length`.
  void Apply(std::span<std::int16_t> samples);

 private:
  LoopCrossfade(const SoundInfo::Loop& loop, std::uint64_t length, std::uint16_t channels);
  SoundInfo::Loop loop_;
  std::uint64_t length_;
  std::uint16_t channels_;
  std::uint64_t position_ = 0;        // the sample frames applied so far
  std::vector<std::int16_t> before_;  // the `length` frames before the loop's first
};

// Where `samples` (the channels of each sample frame side by side) are worth looping, for a
// recording to be made a loop: the start and end whose waveforms meet best, compared over 10 ms
// each side of the seam (the loop's last samples followed by its first against the sound's own
// samples there), weighted towards it, the points where the waveform rises through zero tried
// first. Within 50 ms of `near`'s ends where it is given; else within the longest stretch whose
// level holds within 3 dB (a note's sustain), starting early in it and ending late. The same loop
// on every machine. Fails where the sound is too short or nowhere steady.
Result<SoundInfo::Loop> FindLoop(std::span<const std::int16_t> samples, std::uint16_t channels,
                                 std::uint32_t sample_rate,
                                 const std::optional<SoundInfo::Loop>& near = std::nullopt);

// A sound to encode whole: 16-bit samples, the channels of each sample frame side by side.
struct PcmSound {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;  // 1 or 2
  std::span<const std::int16_t> samples;
  std::optional<SoundInfo::Loop> loop;
  std::string_view name;
};

// The whole sound at once, as VAGEncoder encodes it.
Result<EncodedVAG> EncodeVAG(const PcmSound& sound, const EncoderSettings& settings = {});

// What a sound must be to take another's place in an archive, as that one's VAG file says: the
// byte order, the rate and the channels; its loop; its header's name.
struct SoundSlot {
  ByteOrder byte_order = ByteOrder::kBigEndian;
  SoundInfo info;
  std::array<std::uint8_t, 16> name{};
};

// The slot of `original`, a VAG file; fails where the decoder cannot read it.
Result<SoundSlot> SlotOf(ByteView original);

// Refuses a sound of another rate or another number of channels than the slot's, naming both.
Status CheckFitsSlot(std::uint32_t sample_rate, std::uint16_t channels, const SoundSlot& slot);

// Whether a sound of `frames` sample frames without a loop of its own may take over the slot's
// loop: where the loop lies within it and cuts no more of it than of the slot's sound (a
// loop's sound ends with the loop). A longer sound would be cut short and a shorter one end
// before the loop does: refused, with the loop's times and the sound's. Always where the slot
// has no loop.
Status CheckSlotLoopTakesOver(const SoundSlot& slot, std::uint64_t frames);

// Makes `format` and `settings` those of a sound that takes the slot's place: its byte order,
// its header's name (which `slot` holds, so it must outlive `format`), and its loop where
// `format` has none (unless `keep_slot_loop` is false). Fails where CheckFitsSlot does, and
// where the slot's loop may not be taken over (CheckSlotLoopTakesOver; a format whose
// frame_count is not known yet is checked by the caller once it is).
Status FitToSlot(const SoundSlot& slot, bool keep_slot_loop, PcmFormat& format,
                 EncoderSettings& settings);

// The whole sound encoded so.
Result<EncodedVAG> EncodeForSlot(const PcmSound& sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, bool keep_slot_loop);

// What else EncodeForSlot may do on the way: blend the loop's end over `crossfade` sample
// frames (see LoopCrossfade; 0: no blend, and a sound left without a loop is refused where it
// is not 0), and tell `progress` the sample frames encoded so far after each block.
struct SlotEncoding {
  bool keep_slot_loop = true;
  std::uint64_t crossfade = 0;
  std::function<void(std::uint64_t frames)> progress;
};
Result<EncodedVAG> EncodeForSlot(const PcmSound& sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, const SlotEncoding& how);

}  // namespace tonecrate

#endif  // TONECRATE_ENCODE_H_
