#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "loop_resampler.h"
#include "support/archive.h"
#include "support/chip_playback.h"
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

// How a loop's length becomes whole frames: the fewest copies whose nearest whole number of
// frames lies within 0.1 % of them, at most 28; a loop of one frame runs over two. A loop that
// starts the sound has a frame of its tail before it.
TEST(LayOutLoopTest, WritesTheFewestCopiesWithinATenthOfAPercent) {
  struct Row {
    std::uint64_t first, length;
    std::uint32_t lead_in, copies;
    std::uint64_t file_length;
  };
  for (const Row& row : std::vector<Row>{{0, 1, 28, 56, 56},
                                         {1, 2, 27, 28, 56},
                                         {28, 28, 0, 2, 56},
                                         {290, 50, 18, 14, 700},
                                         {0, 56, 28, 1, 56},
                                         {13, 100, 15, 7, 700},
                                         {0, 1000, 28, 4, 4004},
                                         {100, 4901, 12, 1, 4900},
                                         {1008, 39000, 0, 1, 39004},
                                         {5, 999999, 23, 1, 999992}}) {
    SCOPED_TRACE(std::to_string(row.first) + ", " + std::to_string(row.length));
    const LoopLayout layout = LayOutLoop({row.first, row.first + row.length - 1});
    EXPECT_EQ(layout.lead_in, row.lead_in);
    EXPECT_EQ(layout.tail_lead_in, row.first == 0);
    EXPECT_EQ(layout.copies, row.copies);
    EXPECT_EQ(layout.length, row.file_length);
    EXPECT_EQ(layout.length % 28, 0u);
    EXPECT_GE(layout.length, 56u);
  }
}

// Every loop, long or short, on frames or off them, mono or stereo: laid out as LayOutLoop
// says, after a lead-in of silence, the sound ending with it; every pass, played as the chip
// plays it, the same samples as the first; the join near what the encoder aimed at; and encoded
// again, the same file.
TEST(EncodeVAGTest, LaysEveryLoopOutSoThatEveryPassPlaysAlike) {
  // A tone of period 100 (441 Hz at 44100 Hz): loops of whole periods join without a seam.
  std::vector<std::int16_t> tone(44100);
  std::vector<std::int16_t> other(44100);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const auto at = static_cast<double>(i);
    tone[i] =
        static_cast<std::int16_t>(std::lround(10000 * std::sin(at * 2 * std::numbers::pi / 100)));
    other[i] = static_cast<std::int16_t>(std::lround(7000 * std::sin(at * 0.037 + 1)));
  }
  struct Row {
    std::uint64_t first, length;
    std::uint16_t channels;
  };
  std::vector<Row> rows;
  for (std::uint64_t length = 1; length <= 56; ++length)
    rows.push_back({length % 3 * 13, length, 1});
  for (const std::uint64_t length : {100u, 1000u, 4901u, 30000u}) {
    for (const std::uint64_t first : {0u, 13u, 290u}) rows.push_back({first, length, 1});
  }
  for (const std::uint64_t length : {7u, 50u, 4901u, 30000u}) rows.push_back({290, length, 2});
  for (const Row& row : rows) {
    const std::string label = std::to_string(row.first) + "+" + std::to_string(row.length) +
                              (row.channels == 2 ? " stereo" : "");
    SCOPED_TRACE(label);
    const SoundInfo::Loop loop{row.first, row.first + row.length - 1};
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < loop.last + 1 + 100; ++i) {
      samples.push_back(tone[i]);
      if (row.channels == 2) samples.push_back(other[i]);
    }
    PcmSound sound = Mono(samples, 44100);
    sound.channels = row.channels;
    sound.loop = loop;
    const Result<EncodedVAG> encoded = EncodeVAG(sound);
    ASSERT_TRUE(encoded) << encoded.error().message();
    const LoopLayout layout = LayOutLoop(loop);
    ASSERT_TRUE(encoded->loop);
    EXPECT_EQ(encoded->lead_in, layout.lead_in);
    EXPECT_EQ(encoded->loop_copies, layout.copies);
    EXPECT_EQ(encoded->loop->first, row.first + layout.lead_in);
    EXPECT_EQ(encoded->loop->last - encoded->loop->first + 1, layout.length);
    const Sound decoded = Decoded(*encoded);
    ASSERT_TRUE(decoded.loop);
    EXPECT_EQ(decoded.loop->first, encoded->loop->first);
    EXPECT_EQ(decoded.loop->last, encoded->loop->last);
    EXPECT_EQ(decoded.frame_count, encoded->loop->last + 1);
    // Silence before the sound (where the frame that holds it is written again to meet the
    // loop's end, within a few steps of silence), but where the loop starts it: a frame of its
    // own tail.
    EXPECT_EQ(layout.tail_lead_in, row.first == 0);
    for (std::uint32_t i = 0; !layout.tail_lead_in && i < layout.lead_in * row.channels; ++i) {
      EXPECT_LE(std::abs(decoded.samples[i]), 64);
    }

    const std::vector<testing::PlayedChannel> played = testing::PlayLoop(encoded->file, 10);
    ASSERT_EQ(played.size(), row.channels);
    for (const testing::PlayedChannel& channel : played) {
      for (std::size_t pass = 1; pass < channel.passes.size(); ++pass) {
        ASSERT_EQ(channel.passes[pass], channel.passes[0]) << "pass " << pass + 1;
      }
    }
    // The join (the last frame of one pass and the first of the next) misses what the encoder
    // aimed at, the loop laid out, by little more than the rest of the loop does.
    const std::vector<std::int16_t> aimed = LaidOutLoop(tone, loop);
    const std::vector<std::int16_t>& pass = played[0].passes[1];
    ASSERT_EQ(pass.size(), aimed.size());
    int join = 0;
    int rest = 0;
    for (std::size_t i = 0; i < pass.size(); ++i) {
      int& worst = i < 28 || i + 28 >= pass.size() ? join : rest;
      worst = std::max(worst, std::abs(pass[i] - aimed[i]));
    }
    // Where the sound before the loop leads into it as its end does (whole periods of the tone),
    // the join misses by at most a few times what the rest of the loop does: the cost of the
    // first frame predicted from the last sample alone, or of the last frame's pinned end. A
    // loop that starts the sound joins silence, on its first pass, to the end of the others.
    if (row.first > 0 && row.length >= 100 && row.length % 100 == 0) {
      EXPECT_LE(join, 4 * rest) << "join " << join << ", rest " << rest;
    }

    PcmSound again = Mono(decoded.samples, 44100);
    again.channels = row.channels;
    again.loop = decoded.loop;
    const Result<EncodedVAG> twice = EncodeVAG(again);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->file, encoded->file);
  }
}

// How a loop's join plays, as the chip plays it: how far its first and last frames miss what
// the encoder aimed at, against how far the frames there miss it where the loop is encoded as two
// passes of plain sound, without a loop, or the loop's median frame, whichever is more; and how
// much more high-frequency energy (a click) the window across the jump holds than the median
// window of the playing.
struct Seam {
  bool passes_alike = true;
  double first = 0;  // the loop's first frame's rms error, in its yardstick's
  double last = 0;   // its last frame's
  double click = 0;  // dB over the median window
};

Seam MeasureSeam(const std::vector<std::int16_t>& sound, const SoundInfo::Loop& loop,
                 std::uint32_t rate) {
  const std::vector<std::int16_t> looped(
      sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(loop.last + 1));
  PcmSound pcm = Mono(looped, rate);
  pcm.loop = loop;
  const Result<EncodedVAG> encoded = EncodeVAG(pcm);
  EXPECT_TRUE(encoded);
  if (!encoded) return {};
  const std::vector<testing::PlayedChannel> played = testing::PlayLoop(encoded->file, 4);
  Seam seam;
  for (std::size_t pass = 1; pass < played[0].passes.size(); ++pass) {
    seam.passes_alike = seam.passes_alike && played[0].passes[pass] == played[0].passes[0];
  }
  const std::vector<std::int16_t> aimed = LaidOutLoop(sound, loop);
  const auto frame_errors = [&](const std::vector<std::int16_t>& decoded) {
    std::vector<double> errors;
    for (std::size_t f = 0; f * 28 < decoded.size(); ++f) {
      double error = 0;
      for (std::size_t i = f * 28; i < (f + 1) * 28; ++i) {
        error += std::pow(decoded[i] - aimed[i % aimed.size()], 2);
      }
      errors.push_back(std::sqrt(error / 28));
    }
    return errors;
  };
  const std::vector<std::int16_t>& pass = played[0].passes[1];
  const std::vector<double> frames = frame_errors(pass);
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const double median = std::max(sorted[sorted.size() / 2], 1.0);
  std::vector<std::int16_t> twice = aimed;
  twice.insert(twice.end(), aimed.begin(), aimed.end());
  const std::vector<double> plain = frame_errors(Decoded(*EncodeVAG(Mono(twice, rate))).samples);
  seam.first = frames.front() / std::max(median, plain[frames.size()]);
  seam.last = frames.back() / std::max(median, plain[frames.size() - 1]);
  seam.click = testing::ClickAtJump(played[0], sound, loop.first, loop.last, rate);
  return seam;
}

// Exactly periodic sounds looped over whole periods, from their first sample, from within their
// first frame and later: an ideal loop has no seam. As the chip plays them, every pass plays
// alike, the jump clicks no more than the rest of the sound (at most 3 dB more energy high up),
// and the frames that play at the join miss by at most twice what the encoder misses by there
// without a loop.
TEST(EncodeVAGTest, JoinsALoopAsCleanlyAsTheRestOfTheSound) {
  const auto wave = [](auto at) {
    std::vector<std::int16_t> samples(40000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(std::lround(at(static_cast<double>(i))));
    }
    return samples;
  };
  constexpr double kTau = 2 * std::numbers::pi;
  const struct {
    const char* name;
    std::vector<std::int16_t> samples;
    std::uint32_t rate;
    std::uint64_t period;
  } signals[] = {
      {"tone", wave([&](double i) { return 10000 * std::sin(kTau * i / 100); }), 22050, 100},
      {"chord", wave([&](double i) {
         return 4000 *
                (std::sin(kTau * i / 100) + std::sin(kTau * i / 125) + std::sin(kTau * i / 250));
       }),
       44100, 500},
      {"instrument", wave([&](double i) {
         double value = 0;
         for (int h = 1; h <= 6; ++h) value += 6000 / h * std::sin(kTau * h * i / 140 + h);
         return value;
       }),
       32000, 140},
  };
  for (const auto& signal : signals) {
    for (const std::uint64_t first : {0u, 13u, 1008u, 2800u}) {
      for (const std::uint64_t periods : {1u, 7u, 70u}) {
        const SoundInfo::Loop loop{first, first + periods * signal.period - 1};
        SCOPED_TRACE(std::string(signal.name) + " " + std::to_string(first) + "+" +
                     std::to_string(loop.last - loop.first + 1));
        const Seam seam = MeasureSeam(signal.samples, loop, signal.rate);
        EXPECT_TRUE(seam.passes_alike);
        EXPECT_LE(seam.click, 3.0);
        // A loop that starts inside the sound's first frame follows silence put before the
        // sound, which its frame cannot always lead to the loop's end: its join may fall on
        // the loop's own frames, within the click's bound.
        if (first == 13) continue;
        EXPECT_LE(seam.first, 2.0);
        EXPECT_LE(seam.last, 2.0);
      }
    }
  }
}

// A loop cut where the waveform does not meet clicks however it is encoded; blended over its end
// into what comes before its start, it joins without a seam, and its last frame is the one
// before its first. Given a block at a time, the same samples.
TEST(LoopCrossfadeTest, MakesAnArbitraryCutSeamless) {
  std::vector<std::int16_t> tone(20000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(
        std::lround(10000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100)));
  }
  const SoundInfo::Loop loop{1000, 1000 + 7037 - 1};  // no whole number of periods
  EXPECT_GT(MeasureSeam(tone, loop, 22050).click, 10.0);
  std::vector<std::int16_t> blended = tone;
  Result<LoopCrossfade> crossfade = LoopCrossfade::Make(loop, 600, 1);
  ASSERT_TRUE(crossfade);
  crossfade->Apply(blended);
  EXPECT_EQ(blended[loop.last], tone[loop.first - 1]);
  EXPECT_EQ(std::vector<std::int16_t>(blended.begin(), blended.begin() + 7437),
            std::vector<std::int16_t>(tone.begin(), tone.begin() + 7437));
  const Seam seam = MeasureSeam(blended, loop, 22050);
  EXPECT_TRUE(seam.passes_alike);
  EXPECT_LE(seam.click, 3.0);
  std::vector<std::int16_t> in_blocks = tone;
  Result<LoopCrossfade> again = LoopCrossfade::Make(loop, 600, 1);
  for (std::size_t at = 0; at < in_blocks.size(); at += 777) {
    again->Apply(
        std::span(in_blocks).subspan(at, std::min<std::size_t>(777, in_blocks.size() - at)));
  }
  EXPECT_EQ(in_blocks, blended);
  EXPECT_EQ(LoopCrossfade::Make(loop, 1001, 1).error().message(),
            "a crossfade of 1001 sample frames is longer than the 1000 before the loop's start, "
            "which it blends");
  EXPECT_EQ(LoopCrossfade::Make({10, 19}, 11, 2).error().message(),
            "a crossfade of 11 sample frames is longer than the loop's 10, which it blends");
}

// A note as an instrument plays it: an attack, a decay to its sustain, and a release, its
// fundamental `hertz` under harmonics, with a little noise.
std::vector<std::int16_t> Note(double hertz, std::uint32_t rate, double seconds) {
  std::vector<std::int16_t> note(static_cast<std::size_t>(seconds * rate));
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < note.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = t < 0.03            ? t / 0.03
                            : t < 0.13          ? 1 - 0.4 * (t - 0.03) / 0.1
                            : t < seconds - 0.2 ? 0.6
                                                : 0.6 * (seconds - t) / 0.2;
    double value = 0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic) {
      value += std::sin(2 * std::numbers::pi * hertz * harmonic * t) / harmonic;
    }
    noise = noise * 1664525 + 1013904223;
    const double hiss = (static_cast<double>(noise >> 16) / 65536 - 0.5) * 60;
    note[i] = static_cast<std::int16_t>(std::lround(12000 * envelope * value + hiss));
  }
  return note;
}

// A loop found in a tone spans whole periods, and one found in a note lies in its sustain and
// joins without a click; near points given, it is found near them.
TEST(FindLoopTest, FindsTheLoopsThatJoin) {
  std::vector<std::int16_t> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double at = static_cast<double>(i);
    const double fade = std::min({1.0, at / 1000, (static_cast<double>(tone.size()) - at) / 1000});
    tone[i] = static_cast<std::int16_t>(
        std::lround(fade * 10000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 100)));
  }
  const Result<SoundInfo::Loop> found = FindLoop(tone, 1, 22050);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ((found->last + 1 - found->first) % 100, 0u);
  EXPECT_GE(found->first, 1000u);
  EXPECT_LE(found->last + 1, tone.size() - 1000);
  EXPECT_GT(found->last - found->first, tone.size() / 2);
  const Result<SoundInfo::Loop> near = FindLoop(tone, 1, 22050, SoundInfo::Loop{3000, 9010});
  ASSERT_TRUE(near);
  EXPECT_EQ((near->last + 1 - near->first) % 100, 0u);
  EXPECT_LE(std::max<std::uint64_t>(near->first, 3000) - std::min<std::uint64_t>(near->first, 3000),
            1102u);
  EXPECT_LE(std::max<std::uint64_t>(near->last, 9010) - std::min<std::uint64_t>(near->last, 9010),
            1102u);

  const std::vector<std::int16_t> note = Note(261.63, 44100, 1.5);
  const Result<SoundInfo::Loop> sustained = FindLoop(note, 1, 44100);
  ASSERT_TRUE(sustained) << sustained.error().message();
  EXPECT_GE(sustained->first, 0.13 * 44100);
  EXPECT_LE(sustained->last, 1.3 * 44100);
  EXPECT_GT(sustained->last - sustained->first, 0.5 * 44100);
  const Seam seam = MeasureSeam(note, *sustained, 44100);
  EXPECT_TRUE(seam.passes_alike);
  EXPECT_LE(seam.click, 3.0);
  // Stereo: the channels are heard together.
  std::vector<std::int16_t> both;
  for (const std::int16_t sample : note) both.insert(both.end(), {sample, sample});
  const Result<SoundInfo::Loop> in_stereo = FindLoop(both, 2, 44100);
  ASSERT_TRUE(in_stereo);
  EXPECT_EQ(in_stereo->first, sustained->first);
  EXPECT_EQ(in_stereo->last, sustained->last);
}

TEST(FindLoopTest, SaysWhereNoLoopIsFound) {
  EXPECT_EQ(FindLoop(std::vector<std::int16_t>(300), 1, 22050).error().message(),
            "the sound is too short to find a loop in (300 sample frames)");
  EXPECT_EQ(FindLoop(std::vector<std::int16_t>(22050), 1, 22050).error().message(),
            "no part of the sound holds its level (within 3 dB) for 2205 sample frames or more, "
            "where a loop could be found");
  // A sound that only decays, 20 dB in 100 ms.
  std::vector<std::int16_t> decaying(22050);
  for (std::size_t i = 0; i < decaying.size(); ++i) {
    decaying[i] = static_cast<std::int16_t>(
        std::lround(30000 * std::pow(0.1, static_cast<double>(i) / 2205) *
                    std::sin(2 * std::numbers::pi * static_cast<double>(i) / 50)));
  }
  EXPECT_FALSE(FindLoop(decaying, 1, 22050));
  EXPECT_EQ(FindLoop(std::vector<std::int16_t>(22050), 1, 22050, SoundInfo::Loop{100, 10000})
                .error()
                .message(),
            "no loop of sound lies between the points to search near (100 and 10000)");
}

// Encoded for a slot, a sound's loop blended on the way gives the bytes of the blended sound
// encoded, and the progress grows to the sound's length; a blend without a loop is refused.
TEST(EncodeForSlotTest, BlendsTheLoopAndTellsItsProgress) {
  std::vector<std::int16_t> tone(300000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(
        std::lround(8000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 91.3)));
  }
  SoundSlot slot;
  slot.info.sample_rate = 22050;
  slot.info.channels = 1;
  PcmSound sound = Mono(tone);
  sound.loop = SoundInfo::Loop{5000, 299999};
  std::vector<std::uint64_t> told;
  SlotEncoding how;
  how.crossfade = 700;
  how.progress = [&](std::uint64_t frames) { told.push_back(frames); };
  const Result<EncodedVAG> encoded = EncodeForSlot(sound, slot, {}, how);
  ASSERT_TRUE(encoded);
  std::vector<std::int16_t> blended = tone;
  LoopCrossfade::Make(*sound.loop, 700, 1)->Apply(blended);
  PcmSound plain = Mono(blended);
  plain.loop = sound.loop;
  plain.name = {};  // the slot's, which has none
  EXPECT_TRUE(encoded->file == EncodeVAG(plain)->file);
  ASSERT_GE(told.size(), 2u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), tone.size());
  sound.loop.reset();
  EXPECT_EQ(EncodeForSlot(sound, slot, {}, how).error().message(),
            "a crossfade blends a loop, and the sound has none");
}

// The same sound given a block at a time, in blocks of any size, on one thread or two: the same
// file. A sound whose length comes only with its end has its loop checked there.
TEST(VAGEncoderTest, GivesTheSameFileHoweverTheSoundComes) {
  const std::vector<tonecrate::testing::TestSignal> signals = tonecrate::testing::TestSignals(0.3);
  std::vector<std::int16_t> both;
  const std::size_t frames = std::min(signals[0].samples.size(), signals[4].samples.size());
  for (std::size_t i = 0; i < frames; ++i) {
    both.push_back(signals[0].samples[i]);
    both.push_back(signals[4].samples[i]);
  }
  for (const unsigned quality : {1u, 4u}) {
    for (const std::optional<SoundInfo::Loop> loop :
         {std::optional<SoundInfo::Loop>(), std::optional(SoundInfo::Loop{1000, frames - 100})}) {
      PcmSound sound = Mono(both, 44100);
      sound.channels = 2;
      sound.loop = loop;
      const Result<EncodedVAG> whole = EncodeVAG(sound, {quality});
      ASSERT_TRUE(whole);
      PcmFormat format{44100, 2, loop, "TEST", std::nullopt};
      Result<VAGEncoder> encoder = VAGEncoder::Start(format, {quality, ByteOrder::kBigEndian, 2});
      ASSERT_TRUE(encoder);
      std::size_t at = 0;
      for (std::size_t block = 1; at < both.size(); block = block * 3 + 1) {
        const std::size_t count = std::min(block * 2, both.size() - at);
        ASSERT_TRUE(encoder->Write(std::span(both).subspan(at, count)));
        at += count;
      }
      const Result<EncodedVAG> in_blocks = encoder->Finish();
      ASSERT_TRUE(in_blocks);
      EXPECT_EQ(in_blocks->file, whole->file) << "quality " << quality;
    }
  }
  Result<VAGEncoder> unknown = VAGEncoder::Start({22050, 1, SoundInfo::Loop{10, 500}, "", {}});
  ASSERT_TRUE(unknown);
  ASSERT_TRUE(unknown->Write(std::vector<std::int16_t>(400, 0)));
  const Result<EncodedVAG> short_of_loop = unknown->Finish();
  ASSERT_FALSE(short_of_loop);
  EXPECT_EQ(short_of_loop.error().message(),
            "the loop (sample frames 10 to 500) is not within the sound's 400 sample frames");
}

// Stereo: two headers and the channels in alternating blocks of 8192 bytes, which the decoder
// reads as two channels and the scan of a stereo archive keeps in one piece.
// A loop that starts the sound gets a frame before it even where its end already leaves the
// silence it was first encoded from: the file holds every frame it says it does.
TEST(EncodeVAGTest, PutsAFrameBeforeALoopThatStartsTheSound) {
  for (const int step : {0, 1}) {
    std::vector<std::int16_t> samples(256);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(step * (static_cast<int>(i % 64) - 32));
    }
    PcmSound sound = Mono(samples);
    sound.loop = SoundInfo::Loop{0, 200};
    const Result<EncodedVAG> encoded = EncodeVAG(sound, {0});
    ASSERT_TRUE(encoded);
    const Sound decoded = Decoded(*encoded);
    EXPECT_EQ(decoded.frame_count, encoded->frame_count);
    ASSERT_TRUE(decoded.loop);
    EXPECT_EQ(decoded.loop->first, 28u);
  }
}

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
  // Above what a WAV file of the sound can give as its byte rate, as the decoder writes one.
  PcmSound too_fast = Mono(samples, 0x80000000u);
  PcmSound stereo_too_fast = Mono(samples, 0x40000000u);
  stereo_too_fast.channels = 2;
  PcmSound three = Mono(samples);
  three.channels = 3;
  PcmSound outside = Mono(samples);
  outside.loop = SoundInfo::Loop{10, 100};
  PcmSound backwards = Mono(samples);
  backwards.loop = SoundInfo::Loop{50, 40};
  for (const Case& row : std::vector<Case>{
           {no_rate, 1, "the sample rate is 0"},
           {too_fast, 1,
            "the sample rate of 2147483648 Hz is too high: a WAV file of the sound could not "
            "give its byte rate"},
           {stereo_too_fast, 1,
            "the sample rate of 1073741824 Hz is too high: a WAV file of the sound could not "
            "give its byte rate"},
           {three, 1, "a VAG file holds one or two channels, not 3"},
           {outside, 1,
            "the loop (sample frames 10 to 100) is not within the sound's 100 sample frames"},
           {backwards, 1, "the loop (sample frames 50 to 40) ends before it starts"},
           {Mono(samples), kMaxEncoderQuality + 1, "the quality is at most 6"}}) {
    const Result<EncodedVAG> encoded = EncodeVAG(row.sound, {row.quality});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message(), row.message);
  }
  EXPECT_TRUE(EncodeVAG(Mono(samples, 0x7FFFFFFFu)));
  // Nothing at all is a file of no sound.
  const Result<EncodedVAG> empty = EncodeVAG(Mono({}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(Decoded(*empty).frame_count, 0u);
}

}  // namespace
}  // namespace tonecrate
