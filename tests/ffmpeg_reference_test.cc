// The decoder against ffmpeg, a decoder that no one here wrote: the samples of every file equal
// ffmpeg's, up to where the sound's data ends (ffmpeg goes on through the padding after it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/decoder_cases.h"
#include "support/golden.h"
#include "support/subprocess.h"
#include "support/synthetic_vag.h"
#include "support/temp_dir.h"
#include "support/test_signals.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/vag.h"

namespace {

using platform::testing::TempDir;
using tonecrate::testing::Text;
using tonecrate::testing::View;

class FfmpegReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ffmpeg_ = platform::testing::FindProgram("ffmpeg");
    if (!ffmpeg_) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // ffmpeg's samples for a mono VAG file.
  std::vector<std::int16_t> Reference(const std::vector<std::uint8_t>& file) {
    dir_.Write("in.vag", Text(file));
    const platform::testing::ProcessResult result =
        platform::testing::RunProcess(*ffmpeg_,
                                      {"-v", "error", "-f", "vag", "-i", "in.vag", "-f", "s16le",
                                       "-acodec", "pcm_s16le", "-y", "out.raw"},
                                      dir_.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string raw = dir_.Read("out.raw");
    std::vector<std::int16_t> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                             static_cast<std::uint8_t>(raw[2 * i + 1]) << 8);
    }
    return samples;
  }

  // Decodes `file` and checks channel `channel` of it against ffmpeg's decode of `reference`.
  void ExpectSameAsReference(const std::vector<std::uint8_t>& file, std::uint16_t channels,
                             std::uint16_t channel, const std::vector<std::uint8_t>& reference) {
    const tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(file);
    ASSERT_TRUE(sound) << sound.error().message();
    ASSERT_EQ(sound->channels, channels);
    const std::vector<std::int16_t> expected = Reference(reference);
    std::vector<std::int16_t> decoded;
    for (std::size_t i = channel; i < sound->samples.size(); i += channels) {
      decoded.push_back(sound->samples[i]);
    }
    ASSERT_GT(decoded.size(), 0u);
    ASSERT_LE(decoded.size(), expected.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      ASSERT_EQ(decoded[i], expected[i]) << "sample " << i << " of " << decoded.size();
    }
  }

  std::optional<std::filesystem::path> ffmpeg_;
  TempDir dir_;
};

// The golden files that every machine's tests judge the decoder by are ffmpeg's decoding of the
// cases: rewritten from it with WADCARVE_UPDATE_GOLDEN=1, checked against it otherwise.
TEST_F(FfmpegReferenceTest, KeepsTheDecoderGoldenFilesAsFfmpegDecodes) {
  for (const tonecrate::testing::DecoderCase& row :
       tonecrate::testing::DecoderCases(WADCARVE_EXAMPLES_DIR)) {
    SCOPED_TRACE(row.name);
    const std::string reference = tonecrate::testing::LittleEndianSamples(Reference(row.file));
    EXPECT_EQ(reference,
              tonecrate::testing::Golden(
                  std::string(WADCARVE_TESTDATA_DIR "/decode/") + row.name + ".s16le", reference));
  }
}

// A tone encoded with each predictor and shift in turn, which the golden files have no room for.
TEST_F(FfmpegReferenceTest, DecodesEveryPredictorAndShiftOfAToneAsFfmpegDoes) {
  const std::vector<std::int16_t> tone = tonecrate::testing::Tone(300, 2000, 0.5, 22050);
  tonecrate::testing::FrameOptions every_pair;
  every_pair.parameters = [](std::size_t frame) {
    return std::optional(tonecrate::testing::FrameChoice{static_cast<int>(frame / 16 % 5),
                                                         static_cast<int>(frame % 16)});
  };
  const std::vector<std::uint8_t> file = tonecrate::testing::MakeVagFile(
      "TONE", 22050, tonecrate::testing::MakeAdpcmFrames(tone, every_pair));
  ExpectSameAsReference(file, 1, 0, file);
}

// Two channels in 8192-byte blocks, each its own header and data: each channel decodes to what
// ffmpeg makes of that channel alone.
TEST_F(FfmpegReferenceTest, DecodesEachStereoChannelAsFfmpegDoesAlone) {
  const std::vector<std::uint8_t> left = tonecrate::testing::MakeVagFile(
      "LEFT", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(440, 440, 1.5, 32000)));
  const std::vector<std::uint8_t> right = tonecrate::testing::MakeVagFile(
      "RIGHT", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(1250, 700, 1.5, 32000)));
  ASSERT_GT(left.size(), 3 * 8192u);
  const std::vector<std::uint8_t> stereo = tonecrate::testing::MakeStereoVagFile(left, right);
  ExpectSameAsReference(stereo, 2, 0, left);
  ExpectSameAsReference(stereo, 2, 1, right);
}

// The library's encoder, judged by ffmpeg's decoder: what ffmpeg makes of each test signal's
// VAG file is what the library decodes, sample for sample, at the fastest and the default
// quality and looped.
TEST_F(FfmpegReferenceTest, DecodesTheEncodersFilesAsTheLibraryDoes) {
  for (const tonecrate::testing::TestSignal& signal : tonecrate::testing::TestSignals(0.25)) {
    for (const unsigned quality : {0u, 1u}) {
      SCOPED_TRACE(signal.name + " at quality " + std::to_string(quality));
      tonecrate::PcmSound sound;
      sound.sample_rate = signal.sample_rate;
      sound.samples = signal.samples;
      sound.name = signal.name;
      if (quality == 1) sound.loop = tonecrate::SoundInfo::Loop{100, signal.samples.size() - 1};
      const tonecrate::Result<tonecrate::EncodedVAG> encoded =
          tonecrate::EncodeVAG(sound, {quality});
      ASSERT_TRUE(encoded);
      ExpectSameAsReference(encoded->file, 1, 0, encoded->file);
    }
  }
}

}  // namespace
