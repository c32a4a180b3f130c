// Samples encoded as a VAG sound file: 4-bit ADPCM chosen against the decoder's own arithmetic.
#ifndef TONECRATE_ENCODE_H_
#define TONECRATE_ENCODE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tonecrate/game.h"
#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace tonecrate {

// A sound to encode: 16-bit samples, the channels of each sample frame side by side.
struct PcmSound {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;  // 1 or 2
  std::span<const std::int16_t> samples;
  // The sample frames to repeat, first and last, both within the sound.
  std::optional<SoundInfo::Loop> loop;
  // For the header's 16-byte name field: cut at 16 bytes (at a character's start, where the
  // name is UTF-8), filled with NUL bytes.
  std::string_view name;
};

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
};

// What EncodeVAG made: the file, and how the sound was laid out in it.
struct EncodedVAG {
  std::vector<std::uint8_t> file;
  // Silent sample frames put before the sound so that its loop starts a frame (fewer than 28).
  std::uint32_t lead_in = 0;
  // The sound's frames as the file holds them: the lead-in, the sound, and the rest of its last
  // frame (to the end of the loop where there is one).
  std::uint64_t frame_count = 0;
  std::optional<SoundInfo::Loop> loop;  // where the file's loop lies
};

// Encodes `sound` as a VAG file that DecodeVAG and wadcarve read back:
//
//   mono: the 48-byte header ("VAGp" big-endian, or "pGAV" little-endian as the settings say:
//     version 0x20, the data's size, the sample rate, the name), then frames of 16 bytes;
//     the last frame of the sound carries the end flag (the loop's end flags where there is a
//     loop), and an end-marker frame follows;
//   stereo: each channel so, in blocks of 8192 bytes that alternate, left first, the last of
//     each channel filled with zeros.
//
// The samples are padded to whole frames of 28 with silence. A loop starts and ends with
// frames: where its first sample is not the first of a frame, silence goes before the sound
// (the lead-in) so that it is; where its length is no whole number of frames, the loop runs on
// to the end of its last frame, the samples after its last continuing from its start; a loop
// within one frame runs over two (a frame that both started and ended it would read as the end
// marker). The sound ends with the loop: samples after it are left out.
//
// No frame's data spells "VAGp", "pGAV", "Stereo" or "Mono", which the scan of an archive would
// take for a header or for its layout: where the nearest frame would, the nearest other one
// that does not is written (on ordinary sound, never). The same samples give the same bytes,
// and encoding what this file decodes to gives this file again. Fails on a sample rate of 0, channels other than 1 and 2, a loop outside the sound or
// ending before it starts, and a quality above kMaxEncoderQuality.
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

// `sound` encoded to take the slot's place: in its byte order, under its header's name, and
// looped as `sound` says, or where it says nothing as the slot is (unless `keep_slot_loop` is
// false). Fails where CheckFitsSlot does, and where the slot's loop is not within the sound.
Result<EncodedVAG> EncodeForSlot(PcmSound sound, const SoundSlot& slot,
                                 const EncoderSettings& settings, bool keep_slot_loop);

}  // namespace tonecrate

#endif  // TONECRATE_ENCODE_H_
