// The decoder against ffmpeg, a decoder that no one here wrote: the samples of every file equal
// ffmpeg's, up to where the sound's data ends (ffmpeg goes on through the padding after it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tonecrate/sound.h"
#include "tonecrate/vag.h"
#include "vag_encoder.h"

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

TEST_F(FfmpegReferenceTest, DecodesTheExampleArchiveAsFfmpegDoes) {
  const std::string wad = platform::testing::ReadFileBytes(WADCARVE_EXAMPLES_DIR "/tones.wad");
  const tonecrate::Result<std::vector<tonecrate::VAGEntry>> entries =
      tonecrate::ParseVAG(View(wad), std::nullopt, 1, tonecrate::LineSink{});
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  for (const tonecrate::VAGEntry& entry : *entries) {
    SCOPED_TRACE(entry.Name);
    const std::vector<std::uint8_t> file(entry.Data.begin(), entry.Data.end());
    ExpectSameAsReference(file, 1, 0, file);
  }
}

// Frames of every predictor and every shift: a tone encoded with each pair in turn, random
// nibbles, and nibbles at their extremes, which drive the history far beyond 16 bits.
TEST_F(FfmpegReferenceTest, DecodesEveryPredictorAndShiftAsFfmpegDoes) {
  const std::vector<std::int16_t> tone = tools::Tone(300, 2000, 0.5, 22050);
  tools::EncodeOptions every_pair;
  every_pair.parameters = [](std::size_t frame) {
    return std::optional(
        tools::FrameParameters{static_cast<int>(frame / 16 % 5), static_cast<int>(frame % 16)});
  };
  std::vector<std::vector<std::uint8_t>> files = {
      tools::VagFile("TONE", 22050, tools::EncodeAdpcm(tone, every_pair))};

  std::mt19937 random(7);
  std::vector<std::uint8_t> noise, extremes;
  for (int round = 0; round < 4; ++round) {
    for (int pair = 0; pair < 80; ++pair) {
      noise.push_back(static_cast<std::uint8_t>((pair / 16) << 4 | pair % 16));
      noise.push_back(0);
      for (int i = 0; i < 14; ++i) noise.push_back(static_cast<std::uint8_t>(random()));
    }
  }
  for (const int predictor : {2, 4, 1, 3}) {
    for (const int nibbles : {0x77, 0x88, 0x78, 0x87}) {
      for (int repeat = 0; repeat < 12; ++repeat) {
        extremes.insert(extremes.end(), {static_cast<std::uint8_t>(predictor << 4), 0});
        extremes.insert(extremes.end(), 14, static_cast<std::uint8_t>(nibbles));
      }
    }
  }
  files.push_back(tools::VagFile("NOISE", 44100, noise));
  files.push_back(tools::VagFile("EXTREMES", 8000, extremes));
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    ExpectSameAsReference(files[k], 1, 0, files[k]);
  }
}

// Two channels in 8192-byte blocks, each its own header and data: each channel decodes to what
// ffmpeg makes of that channel alone.
TEST_F(FfmpegReferenceTest, DecodesEachStereoChannelAsFfmpegDoesAlone) {
  const std::vector<std::uint8_t> left =
      tools::VagFile("LEFT", 32000, tools::EncodeAdpcm(tools::Tone(440, 440, 1.5, 32000)));
  const std::vector<std::uint8_t> right =
      tools::VagFile("RIGHT", 32000, tools::EncodeAdpcm(tools::Tone(1250, 700, 1.5, 32000)));
  ASSERT_GT(left.size(), 3 * 8192u);
  const std::vector<std::uint8_t> stereo = tools::StereoVagFile(left, right);
  ExpectSameAsReference(stereo, 2, 0, left);
  ExpectSameAsReference(stereo, 2, 1, right);
}

}  // namespace
