// Builds the example archive: a few synthesised tones, each encoded as a VAG sound file
// (a 48-byte big-endian "VAGp" header and 4-bit ADPCM frames), packed back to back into a
// game-1 VAGWAD on 2048-byte boundaries, with the VAGDIR dictionary that names them. The last
// one loops, as a game's music and engine sounds do.
//
//   make_example <archive> <dictionary>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

#include "support/synthetic_vag.h"
#include "tonecrate/format.h"

namespace {

constexpr int kSampleRate = 22050;
constexpr std::size_t kSectorSize = 2048;

struct Tone {
  const char* name;  // exactly 8 bytes: the dictionary's name width for game 1
  double start_hz;
  double end_hz;  // a sweep when it differs from start_hz
  double seconds;
  // The frames of the loop, where the tone has one: it then ends with the loop's last frame.
  std::size_t loop_first = 0;
  std::size_t loop_frames = 0;
};

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view word) {
  return std::search(bytes.begin(), bytes.end(), word.begin(), word.end()) != bytes.end();
}

bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_example <archive> <dictionary>\n", stderr);
    return 2;
  }
  const Tone tones[] = {
      {"BEEP-440", 440, 440, 0.4},
      {"BEEP-523", 523.25, 523.25, 0.4},
      {"BEEP-659", 659.25, 659.25, 0.4},
      {"SWEEP-UP", 220, 880, 0.8},
      // 225 Hz is a period of 98 samples: 7 frames of 28 hold two whole periods, so a loop of
      // 7·105 frames, after the fade-in and before the fade-out, joins without a seam.
      {"HUM-LOOP", 225, 225, 1.0, 28, 7 * 105},
  };
  std::vector<std::uint8_t> archive, dictionary;
  for (const Tone& tone : tones) {
    std::vector<std::int16_t> samples =
        tonecrate::testing::Tone(tone.start_hz, tone.end_hz, tone.seconds, kSampleRate);
    tonecrate::testing::FrameOptions options;
    if (tone.loop_frames > 0) {
      options.loop_start = tone.loop_first;
      options.loop_end = tone.loop_first + tone.loop_frames - 1;
      samples.resize((*options.loop_end + 1) * tonecrate::kSamplesPerVAGFrame);
    }
    const std::vector<std::uint8_t> adpcm = tonecrate::testing::MakeAdpcmFrames(samples, options);
    const std::vector<std::uint8_t> file =
        tonecrate::testing::MakeVagFile({tone.name, 8}, kSampleRate, adpcm);
    // A magic inside a sound would cut it in two, and a layout word would change the labels.
    if (Contains({file.begin() + 4, file.end()}, tonecrate::kBigEndianMagic) ||
        Contains(file, tonecrate::kMonoWord) || Contains(file, tonecrate::kStereoWord)) {
      std::fprintf(stderr, "make_example: %s holds a magic or a layout word\n", tone.name);
      return 1;
    }
    const auto sector = static_cast<std::uint32_t>(archive.size() / kSectorSize);
    const std::vector<std::uint8_t> record =
        tonecrate::DictionaryRecord(1, sector, tonecrate::ByteOrder::kLittleEndian, tone.name);
    dictionary.insert(dictionary.end(), record.begin(), record.end());
    archive.insert(archive.end(), file.begin(), file.end());
    archive.resize((archive.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
  }
  if (!WriteFile(argv[1], archive) || !WriteFile(argv[2], dictionary)) {
    std::fputs("make_example: cannot write the output\n", stderr);
    return 1;
  }
  return 0;
}
