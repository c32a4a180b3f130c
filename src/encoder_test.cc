#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/archive.h"
#include "support/test_signals.h"
#include "tonecrate/encode.h"
#include "tonecrate/sound.h"
#include "tonecrate/vag.h"

namespace tonecrate {
namespace {

using testing::Text;
using testing::View;

double SignalToNoise(const std::vector<std::int16_t>& original,
                     const std::vector<std::int16_t>& decoded) {
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const double miss = original[i] - (i < decoded.size() ? decoded[i] : 0.0);
    signal += static_cast<double>(original[i]) * original[i];
    noise += miss * miss;
  }
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

PcmSound Mono(const std::vector<std::int16_t>& samples, std::uint32_t rate = 22050) {
  PcmSound sound;
  sound.sample_rate = rate;
  sound.samples = samples;
  sound.name = "TEST";
  return sound;
}

Sound Decoded(const EncodedVAG& encoded) {
  Result<Sound> sound = DecodeVAG(encoded.file);
  EXPECT_TRUE(sound) << (sound ? "" : sound.error().message());
  return sound ? std::move(sound).value() : Sound{};
}

// The floor each signal must reach at the default quality, a little below what it reaches, so
// that a change that costs quality shows.
TEST(EncodeVAGTest, ReachesTheSignalToNoiseOfEachSignal) {
  const std::vector<std::pair<std::string, double>> floors = {
      {"plucked-chord", 25.2}, {"pink-noise", 25.0}, {"square-110", 40.0},   {"sweep", 31.5},
      {"speech-like", 36.5},   {"drums", 30.8},      {"near-silence", 28.5}, {"clipping", 55.0}};
  const std::vector<tonecrate::testing::TestSignal> signals = tonecrate::testing::TestSignals(0.5);
  ASSERT_EQ(signals.size(), floors.size());
  for (std::size_t k = 0; k < signals.size(); ++k) {
    SCOPED_TRACE(signals[k].name);
    ASSERT_EQ(signals[k].name, floors[k].first);
    const Result<EncodedVAG> encoded = EncodeVAG(Mono(signals[k].samples, signals[k].sample_rate));
    ASSERT_TRUE(encoded);
    const Sound sound = Decoded(*encoded);
    EXPECT_EQ(sound.sample_rate, signals[k].sample_rate);
    EXPECT_GE(SignalToNoise(signals[k].samples, sound.samples), floors[k].second);
  }
}

// What the file decodes to encodes to the file again, at every quality; its facts are the
// input's, its length rounded up to whole frames of 28.
TEST(EncodeVAGTest, ReadsBackAsItWasAndEncodesItsOwnSoundToItself) {
  const std::vector<tonecrate::testing::TestSignal> signals = tonecrate::testing::TestSignals(0.25);
  for (const unsigned quality : {0u, 1u, 3u}) {
    for (const tonecrate::testing::TestSignal& signal : signals) {
      SCOPED_TRACE(signal.name + " at quality " + std::to_string(quality));
      const Result<EncodedVAG> first =
          EncodeVAG(Mono(signal.samples, signal.sample_rate), {quality});
      ASSERT_TRUE(first);
      const Sound sound = Decoded(*first);
      EXPECT_EQ(sound.channels, 1);
      EXPECT_EQ(sound.frame_count, (signal.samples.size() + 27) / 28 * 28);
      EXPECT_EQ(sound.frame_count, first->frame_count);
      EXPECT_FALSE(sound.loop);
      EXPECT_FALSE(sound.cut_short);
      const Result<EncodedVAG> again =
          EncodeVAG(Mono(sound.samples, signal.sample_rate), {quality});
      ASSERT_TRUE(again);
      EXPECT_EQ(again->file, first->file);
    }
  }
}

TEST(EncodeVAGTest, WritesTheHeaderAndEndsAsTheDecoderExpects) {
  const std::vector<std::int16_t> samples(56, 1000);
  PcmSound sound = Mono(samples, 44100);
  sound.name = "A-NAME-OF-MORE-THAN-16-BYTES";
  const Result<EncodedVAG> encoded = EncodeVAG(sound);
  ASSERT_TRUE(encoded);
  const std::string file = Text(encoded->file);
  // Two frames of sound and the end marker after the 48-byte header.
  ASSERT_EQ(file.size(), 48u + 3 * 16);
  EXPECT_EQ(file.substr(0, 4), "VAGp");
  EXPECT_EQ(file.substr(4, 4), std::string("\0\0\0\x20", 4));
  EXPECT_EQ(file.substr(12, 4), std::string("\0\0\0\x30", 4));
  EXPECT_EQ(file.substr(16, 4), std::string("\0\0\xac\x44", 4));
  EXPECT_EQ(file.substr(32, 16), "A-NAME-OF-MORE-T");
  EXPECT_EQ(file[48 + 1], 0);       // no flag on the first frame
  EXPECT_EQ(file[48 + 16 + 1], 1);  // the end of the sound
  EXPECT_EQ(file[48 + 32 + 1], 7);  // the end marker
  // A short name is filled with NUL bytes; a UTF-8 name is cut where a character starts.
  sound.name = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  EXPECT_EQ(Text(EncodeVAG(sound)->file).substr(32, 16),
            std::string("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 16));
  sound.name = "AB";
  EXPECT_EQ(Text(EncodeVAG(sound)->file).substr(32, 16), std::string("AB") + std::string(14, '\0'));
}

// A frame whose nibbles would spell a magic or a layout word is written another way, which a
// scan of an archive takes for neither; its own sound is encoded to itself all the same, and
// the header is written in the byte order asked for.
TEST(EncodeVAGTest, NeverSpellsAMagicOrALayoutWordInTheData) {
  // Predictor 0 and the finest shift decode each nibble as its own value: a frame of these
  // samples is, as the nearest frame, the nibbles of the word. "VAGp" is 0x56 0x41 0x47 0x70.
  const std::vector<std::vector<std::int16_t>> spelled = {
      {6, 5, 1, 4, 7, 4, 0, 7},               // VAGp
      {0, 7, 7, 4, 1, 4, 6, 5},               // pGAV
      {3, 5, 4, 7, 5, 6, 2, 7, 5, 6, -1, 6},  // Stereo
      {-3, 4, -1, 6, -2, 6, -1, 6},           // Mono
  };
  for (const std::vector<std::int16_t>& word : spelled) {
    std::vector<std::int16_t> samples(28 * 3, 0);
    std::copy(word.begin(), word.end(), samples.begin() + 28 + 6);
    for (const unsigned quality : {0u, 1u, 4u}) {
      SCOPED_TRACE(quality);
      for (const ByteOrder order : {ByteOrder::kBigEndian, ByteOrder::kLittleEndian}) {
        const Result<EncodedVAG> encoded = EncodeVAG(Mono(samples), {quality, order});
        ASSERT_TRUE(encoded);
        EXPECT_EQ(Text(encoded->file).substr(0, 4),
                  order == ByteOrder::kBigEndian ? "VAGp" : "pGAV");
        const std::string data = Text(encoded->file).substr(48);
        for (const char* hazard : {"VAGp", "pGAV", "Stereo", "Mono"}) {
          EXPECT_EQ(data.find(hazard), std::string::npos) << hazard;
        }
        const Sound sound = Decoded(*encoded);
        EXPECT_GT(SignalToNoise(samples, sound.samples), 10.0);
        const Result<EncodedVAG> again = EncodeVAG(Mono(sound.samples), {quality, order});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->file, encoded->file);
      }
    }
  }
}

// A loop on frame boundaries reads back as it was; one off them moves by the lead-in, keeps its
// length when that is whole frames, and runs to the end of its last frame otherwise, the
// samples after its last going on from its start. The sound ends with the loop.
TEST(EncodeVAGTest, PutsTheLoopOnFrames) {
  std::vector<std::int16_t> samples(2800);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
  }
  struct Case {
    std::uint64_t first, last;
    std::uint32_t lead_in;
    std::uint64_t file_first, file_last;
  };
  for (const Case& row : std::vector<Case>{{280, 1399, 0, 280, 1399},
                                           {0, 2799, 0, 0, 2799},
                                           {290, 1409, 18, 308, 1427},
                                           {290, 1000, 18, 308, 1035},
                                           {290, 291, 18, 308, 363}}) {
    SCOPED_TRACE(std::to_string(row.first) + " to " + std::to_string(row.last));
    PcmSound sound = Mono(samples);
    sound.loop = SoundInfo::Loop{row.first, row.last};
    const Result<EncodedVAG> encoded = EncodeVAG(sound);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->lead_in, row.lead_in);
    const Sound decoded = Decoded(*encoded);
    ASSERT_TRUE(decoded.loop);
    EXPECT_EQ(decoded.loop->first, row.file_first);
    EXPECT_EQ(decoded.loop->last, row.file_last);
    EXPECT_EQ(decoded.frame_count, row.file_last + 1);
    EXPECT_EQ(encoded->loop->first, row.file_first);
    EXPECT_EQ(encoded->loop->last, row.file_last);
    // The lead-in is silence, then the sound; after the loop's last, its start again.
    for (std::uint32_t i = 0; i < row.lead_in; ++i) EXPECT_EQ(decoded.samples[i], 0);
    const auto near = [&](std::uint64_t at, std::int16_t wanted) {
      return std::abs(decoded.samples[static_cast<std::size_t>(at)] - wanted) < 600;
    };
    const auto input = [&](std::uint64_t at) { return samples[static_cast<std::size_t>(at)]; };
    EXPECT_TRUE(near(row.lead_in + row.first + 1, input(row.first + 1)));
    const std::uint64_t after_last = row.lead_in + row.last + 1;
    if (after_last <= row.file_last) {
      EXPECT_TRUE(near(after_last, input(row.first)));
    }
    // Encoded again, the loop stays where it is now.
    PcmSound again = Mono(decoded.samples);
    again.loop = decoded.loop;
    const Result<EncodedVAG> twice = EncodeVAG(again);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->file, encoded->file);
  }
}

// Stereo: two headers and the channels in alternating blocks of 8192 bytes, which the decoder
// reads as two channels and the scan of a stereo archive keeps in one piece.
TEST(EncodeVAGTest, WritesStereoAsArchivesHoldIt) {
  const std::vector<tonecrate::testing::TestSignal> signals = tonecrate::testing::TestSignals(0.5);
  const std::vector<std::int16_t>& left = signals[0].samples;
  const std::vector<std::int16_t>& right = signals[3].samples;
  std::vector<std::int16_t> both;
  for (std::size_t i = 0; i < left.size() / 2; ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  PcmSound sound = Mono(both, 44100);
  sound.channels = 2;
  const Result<EncodedVAG> encoded = EncodeVAG(sound);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->file.size() % 16384, 0u);
  EXPECT_EQ(Text(encoded->file).substr(8192, 4), "VAGp");
  const Sound decoded = Decoded(*encoded);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.frame_count, (both.size() / 2 + 27) / 28 * 28);
  std::vector<std::int16_t> decoded_left;
  for (std::size_t i = 0; i < decoded.samples.size(); i += 2) {
    decoded_left.push_back(decoded.samples[i]);
  }
  const std::vector<std::int16_t> played(
      left.begin(), left.begin() + static_cast<std::ptrdiff_t>(both.size() / 2));
  EXPECT_GE(SignalToNoise(played, decoded_left), 24.5);
  // Two of them in a stereo archive: two pieces, each the whole file.
  const std::string wad = Text(encoded->file) + Text(encoded->file) + "Stereo";
  const Result<std::vector<VAGEntry>> entries = ParseVAG(View(wad), std::nullopt, 1, LineSink{}, 1);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).Data.size(), encoded->file.size());
}

TEST(EncodeVAGTest, RefusesWhatAVagFileCannotHold) {
  const std::vector<std::int16_t> samples(100, 0);
  struct Case {
    PcmSound sound;
    unsigned quality;
    std::string message;
  };
  PcmSound no_rate = Mono(samples, 0);
  PcmSound three = Mono(samples);
  three.channels = 3;
  PcmSound outside = Mono(samples);
  outside.loop = SoundInfo::Loop{10, 100};
  PcmSound backwards = Mono(samples);
  backwards.loop = SoundInfo::Loop{50, 40};
  for (const Case& row : std::vector<Case>{
           {no_rate, 1, "the sample rate is 0"},
           {three, 1, "a VAG file holds one or two channels, not 3"},
           {outside, 1, "the loop (10 to 100) is not within the sound's 100 sample frames"},
           {backwards, 1, "the loop (50 to 40) is not within the sound's 100 sample frames"},
           {Mono(samples), kMaxEncoderQuality + 1, "the quality is at most 6"}}) {
    const Result<EncodedVAG> encoded = EncodeVAG(row.sound, {row.quality});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message(), row.message);
  }
  // Nothing at all is a file of no sound.
  const Result<EncodedVAG> empty = EncodeVAG(Mono({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(Decoded(*empty).frame_count, 0u);
}

}  // namespace
}  // namespace tonecrate
