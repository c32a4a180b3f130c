#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adpcm.h"
#include "support/archive.h"
#include "support/decoder_cases.h"
#include "support/synthetic_vag.h"

namespace tonecrate {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::DecoderCase;
using testing::DecoderCases;

// A frame of the given predictor, shift and flags whose 28 nibbles are all `nibble`.
Bytes Frame(int predictor, int shift, std::uint8_t flags, std::uint8_t nibble = 1) {
  Bytes frame = {static_cast<std::uint8_t>(predictor << 4 | shift), flags};
  frame.insert(frame.end(), 14, static_cast<std::uint8_t>(nibble | nibble << 4));
  return frame;
}

Bytes Frames(std::initializer_list<Bytes> frames) {
  Bytes data;
  for (const Bytes& frame : frames) data.insert(data.end(), frame.begin(), frame.end());
  return data;
}

Sound Decode(const Bytes& file) {
  Result<Sound> sound = DecodeVAG(file);
  EXPECT_TRUE(sound) << sound.error().message();
  return sound ? std::move(sound).value() : Sound{};
}

TEST(DecodeVAGTest, RefusesWhatIsNoVAGFile) {
  Bytes no_rate = tonecrate::testing::MakeVagFile("X", 0, Frames({Frame(0, 0, 0)}));
  Bytes no_rate_little = tonecrate::testing::MakeVagFile("X", 0, Frames({Frame(0, 0, 0)}), false);
  Bytes other_magic = tonecrate::testing::MakeVagFile("X", 22050, Frames({Frame(0, 0, 0)}));
  other_magic[0] = 'v';
  const struct {
    Bytes file;
    std::string message;
  } rows[] = {
      {Bytes(47, 0), "the file is shorter than the 48 bytes of a VAG header (47 bytes)"},
      {Bytes(), "the file is shorter than the 48 bytes of a VAG header (0 bytes)"},
      {other_magic, "not a VAG file: it starts with neither VAGp nor pGAV"},
      {no_rate, "the header gives a sample rate of 0"},
      {no_rate_little, "the header gives a sample rate of 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const Result<Sound> sound = DecodeVAG(row.file);
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message(), row.message);
  }
}

TEST(DecodeVAGTest, ReadsBothByteOrdersOfTheHeader) {
  const Bytes data =
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(440, 440, 0.1, 11025));
  const Sound big = Decode(tonecrate::testing::MakeVagFile("BIG", 11025, data, true));
  const Sound little = Decode(tonecrate::testing::MakeVagFile("LITTLE", 11025, data, false));
  EXPECT_EQ(big.sample_rate, 11025u);
  EXPECT_EQ(little.sample_rate, 11025u);
  EXPECT_EQ(big.samples, little.samples);
  EXPECT_EQ(big.frames(), data.size() / 16 * 28);
}

// Where the sound ends: at the data size, at the end of the file, before an end marker, after
// the frame that ends the sound. A frame cut off by the end of the data is no frame.
TEST(DecodeVAGTest, StopsWhereTheSoundEnds) {
  const Bytes three = Frames({Frame(0, 0, 0), Frame(0, 0, 0), Frame(0, 0, 0)});
  Bytes padded = tonecrate::testing::MakeVagFile("PAD", 8000, three);
  padded.resize(padded.size() + 2048 - 48 - 48, 0x55);  // sector padding after the data
  Bytes declared_more = tonecrate::testing::MakeVagFile("SHORT", 8000, three);
  declared_more[15] = 100;  // 100 bytes declared, 48 there
  Bytes half_frame = tonecrate::testing::MakeVagFile("HALF", 8000, three);
  half_frame[15] = 40;
  const struct {
    const char* label;
    Bytes file;
    std::uint64_t frames;
    std::optional<Sound::Shortfall> cut_short;
  } rows[] = {
      {"padding after the data", padded, 84, std::nullopt},
      {"a file shorter than its data", declared_more, 84, Sound::Shortfall{48, 100}},
      {"a frame cut off", half_frame, 56, std::nullopt},
      {"an end marker",
       tonecrate::testing::MakeVagFile("END", 8000,
                                       Frames({Frame(0, 0, 0), Frame(0, 0, 7), Frame(0, 0, 0)})),
       28, std::nullopt},
      {"an end marker with higher bits",
       tonecrate::testing::MakeVagFile("END", 8000,
                                       Frames({Frame(0, 0, 0), Frame(0, 0, 0x0F), Frame(0, 0, 0)})),
       28, std::nullopt},
      {"the frame that ends the sound",
       tonecrate::testing::MakeVagFile("LAST", 8000,
                                       Frames({Frame(0, 0, 0), Frame(0, 0, 1), Frame(0, 0, 0)})),
       56, std::nullopt},
      {"nothing but an end marker", tonecrate::testing::MakeVagFile("NONE", 8000, Frame(0, 0, 7)),
       0, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Sound sound = Decode(row.file);
    EXPECT_EQ(sound.frames(), row.frames);
    ASSERT_EQ(sound.cut_short.has_value(), row.cut_short.has_value());
    if (row.cut_short) {
      EXPECT_EQ(sound.cut_short->present, row.cut_short->present);
      EXPECT_EQ(sound.cut_short->declared, row.cut_short->declared);
    }
    EXPECT_FALSE(sound.loop);
  }
}

TEST(DecodeVAGTest, FindsTheLoopTheFlagsMark) {
  const std::vector<std::int16_t> tone = tonecrate::testing::Tone(440, 440, 0.5, 22050);
  tonecrate::testing::FrameOptions looped;
  looped.loop_start = 10;
  looped.loop_end = 300;
  const Sound sound = Decode(tonecrate::testing::MakeVagFile(
      "LOOP", 22050, tonecrate::testing::MakeAdpcmFrames(tone, looped)));
  ASSERT_TRUE(sound.loop);
  // The encoder puts a silent frame ahead of the sound's frames.
  EXPECT_EQ(sound.loop->first, 11 * 28u);
  EXPECT_EQ(sound.loop->last, 302 * 28u - 1);
  // The loop end ends the sound.
  EXPECT_EQ(sound.frames(), 302 * 28u);

  tonecrate::testing::FrameOptions no_start;
  no_start.loop_end = 5;
  const Sound whole = Decode(tonecrate::testing::MakeVagFile(
      "ALL", 22050, tonecrate::testing::MakeAdpcmFrames(tone, no_start)));
  ASSERT_TRUE(whole.loop);
  EXPECT_EQ(whole.loop->first, 0u);
  EXPECT_EQ(whole.loop->last, 7 * 28u - 1);

  tonecrate::testing::FrameOptions start_only;
  start_only.loop_start = 3;
  EXPECT_FALSE(Decode(tonecrate::testing::MakeVagFile(
                          "NO", 22050, tonecrate::testing::MakeAdpcmFrames(tone, start_only)))
                   .loop);
}

// A predictor beyond the table is no frame: it gives no samples and changes no history.
TEST(DecodeVAGTest, SkipsAFrameWithAnUnknownPredictor) {
  const Bytes first = Frame(2, 3, 0, 5);
  const Bytes second = Frame(4, 1, 0, 9);
  for (const int predictor : {5, 15}) {
    SCOPED_TRACE(predictor);
    const Sound with = Decode(tonecrate::testing::MakeVagFile(
        "A", 8000, Frames({first, Frame(predictor, 0, 0, 7), second})));
    const Sound without =
        Decode(tonecrate::testing::MakeVagFile("B", 8000, Frames({first, second})));
    EXPECT_EQ(with.samples, without.samples);
    EXPECT_EQ(with.skipped_frames, 1u);
    EXPECT_EQ(without.skipped_frames, 0u);
  }
  // A loop made only of skipped frames holds nothing, and is none.
  const Sound empty_loop = Decode(
      tonecrate::testing::MakeVagFile("C", 8000, Frames({first, Frame(9, 0, 4), Frame(9, 0, 3)})));
  EXPECT_EQ(empty_loop.frames(), 28u);
  EXPECT_FALSE(empty_loop.loop);
}

// A second header 8192 bytes after the first, with the same magic and rate, makes a stereo
// file; anything else is mono.
TEST(DecodeVAGTest, TellsStereoFromMono) {
  const auto with_second_header = [](std::size_t at, std::uint32_t rate, bool big_endian) {
    Bytes file = tonecrate::testing::MakeVagFile("LEFT", 22050, Bytes(16384, 0));
    const Bytes second = tonecrate::testing::MakeVagFile("RIGHT", rate, Bytes(16, 0), big_endian);
    std::copy(second.begin(), second.begin() + 48, file.begin() + static_cast<long>(at));
    return file;
  };
  const struct {
    const char* label;
    Bytes file;
    std::uint16_t channels;
  } rows[] = {
      {"the second header at 8192", with_second_header(8192, 22050, true), 2},
      {"one byte early", with_second_header(8191, 22050, true), 1},
      {"one byte late", with_second_header(8193, 22050, true), 1},
      {"another sample rate", with_second_header(8192, 44100, true), 1},
      {"another magic", with_second_header(8192, 22050, false), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Decode(row.file).channels, row.channels);
  }
}

std::uint32_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    bytes[at + 3] << 24);
}

// ffmpeg's decoding of each case, kept in the tree, judges the arithmetic on every machine: the
// samples equal ffmpeg's up to where the sound's data ends (ffmpeg goes on through the padding
// after it). The ffmpeg test rewrites and cross-checks the golden files.
TEST(DecodeVAGTest, DecodesAsFfmpegDoes) {
  const std::vector<DecoderCase> cases = DecoderCases(WADCARVE_EXAMPLES_DIR);
  ASSERT_EQ(cases.size(), 7u);
  for (const DecoderCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::ifstream golden(std::string(WADCARVE_TESTDATA_DIR "/decode/") + row.name + ".s16le",
                         std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(golden), {}};
    const Sound sound = Decode(row.file);
    const std::string decoded = testing::LittleEndianSamples(sound.samples);
    ASSERT_GT(decoded.size(), 0u);
    ASSERT_LE(decoded.size(), expected.size());
    // The first sample that differs, if one does, rather than all of them.
    const auto [at, _] = std::mismatch(decoded.begin(), decoded.end(), expected.begin());
    EXPECT_EQ(at, decoded.end()) << "sample " << (at - decoded.begin()) / 2 << " of "
                                 << decoded.size() / 2;
  }
}

TEST(EncodeWAVTest, WritesPcmAndTheLoopAfterTheSamples) {
  Sound sound;
  sound.sample_rate = 22050;
  sound.samples = {1, -2, 0x1234};
  const Result<Bytes> plain = EncodeWAV(sound);
  ASSERT_TRUE(plain);
  const Bytes expected = {'R', 'I', 'F',  'F',  42, 0, 0, 0,    'W',  'A',  'V', 'E',  'f',
                          'm', 't', ' ',  16,   0,  0, 0, 1,    0,    1,    0,   0x22, 0x56,
                          0,   0,   0x44, 0xAC, 0,  0, 2, 0,    16,   0,    'd', 'a',  't',
                          'a', 6,   0,    0,    0,  1, 0, 0xFE, 0xFF, 0x34, 0x12};
  EXPECT_EQ(*plain, expected);

  sound.channels = 2;
  sound.samples = {1, 2, 3, 4, 5, 6, 7, 8};
  sound.loop = Sound::Loop{1, 3};
  const Result<Bytes> looped = EncodeWAV(sound);
  ASSERT_TRUE(looped);
  ASSERT_EQ(looped->size(), 44 + 16 + 68u);
  EXPECT_EQ(Word(*looped, 4), looped->size() - 8);
  EXPECT_EQ((*looped)[22], 2);  // channels
  EXPECT_EQ(Word(*looped, 28), 22050u * 4);
  const std::size_t smpl = 44 + 16;
  EXPECT_EQ(std::string(looped->begin() + smpl, looped->begin() + smpl + 4), "smpl");
  EXPECT_EQ(Word(*looped, smpl + 4), 60u);
  EXPECT_EQ(Word(*looped, smpl + 8 + 8), 1000000000u / 22050);  // sample period
  EXPECT_EQ(Word(*looped, smpl + 8 + 28), 1u);                  // one loop
  EXPECT_EQ(Word(*looped, smpl + 8 + 36 + 4), 0u);              // forward
  EXPECT_EQ(Word(*looped, smpl + 8 + 36 + 8), 1u);              // first frame
  EXPECT_EQ(Word(*looped, smpl + 8 + 36 + 12), 3u);             // last frame

  sound.sample_rate = 0xFFFFFFFFu;
  const Result<Bytes> too_fast = EncodeWAV(sound);
  ASSERT_FALSE(too_fast);
  EXPECT_EQ(too_fast.error().message(), "the sample rate is too high for a WAV file");
}

// A file's bytes read where the decoder wants them; from `fail_at` on, every read fails.
class TestSource final : public ByteSource {
 public:
  explicit TestSource(const Bytes& bytes, std::uint64_t fail_at = UINT64_MAX)
      : bytes_(bytes), fail_at_(fail_at) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    EXPECT_LE(offset + out.size(), bytes_.size());
    if (offset + out.size() > fail_at_) return Error("read x.VAGp: file shrank");
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    largest_read = std::max(largest_read, out.size());
    return {};
  }
  std::size_t largest_read = 0;

 private:
  const Bytes& bytes_;
  std::uint64_t fail_at_;
};

// The decoder read a block at a time gives DecodeVAG's samples whatever the size of the blocks,
// from memory or from a source read a few blocks at a time, and its facts, found without
// decoding, are the decoded sound's.
TEST(VAGDecoderTest, GivesTheWholeSoundInBlocksOfAnySize) {
  std::vector<Bytes> files;
  for (const DecoderCase& row : DecoderCases(WADCARVE_EXAMPLES_DIR)) files.push_back(row.file);
  tonecrate::testing::FrameOptions looped;
  looped.loop_start = 3;
  looped.loop_end = 40;
  const Bytes left = tonecrate::testing::MakeVagFile(
      "L", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(300, 300, 0.5, 32000), looped));
  const Bytes right = tonecrate::testing::MakeVagFile(
      "R", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(500, 500, 0.2, 32000)));
  files.push_back(tonecrate::testing::MakeStereoVagFile(left, right));
  files.push_back(tonecrate::testing::MakeStereoVagFile(right, left));
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const Sound whole = Decode(files[k]);
    const Result<SoundInfo> info = InspectVAG(files[k]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frame_count, whole.frames());
    EXPECT_EQ(info->channels, whole.channels);
    EXPECT_EQ(info->loop.has_value(), whole.loop.has_value());
    if (info->loop) {
      EXPECT_EQ(info->loop->first, whole.loop->first);
      EXPECT_EQ(info->loop->last, whole.loop->last);
    }
    for (const bool from_source : {false, true}) {
      for (const std::size_t block : {std::size_t{28}, std::size_t{56}, std::size_t{1000}}) {
        SCOPED_TRACE(from_source ? "from a source" : "from memory");
        TestSource source(files[k]);
        Result<VAGDecoder> decoder =
            from_source ? VAGDecoder::Open(source) : VAGDecoder::Open(files[k]);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->info().frame_count, info->frame_count);
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> out(block * whole.channels);
        while (true) {
          const Result<std::size_t> frames = decoder->Read(out);
          ASSERT_TRUE(frames);
          if (*frames == 0) break;
          samples.insert(samples.end(), out.begin(),
                         out.begin() + static_cast<std::ptrdiff_t>(*frames * whole.channels));
        }
        EXPECT_EQ(samples, whole.samples) << "blocks of " << block;
        EXPECT_EQ(decoder->frames_left(), 0u);
        // A few stereo blocks at a time, whatever the file's size.
        EXPECT_LE(source.largest_read, 32u * 8192);
      }
    }
    // Fewer than 28 sample frames hold no ADPCM frame.
    Result<VAGDecoder> decoder = VAGDecoder::Open(files[k]);
    std::vector<std::int16_t> small(27 * whole.channels);
    EXPECT_EQ(*decoder->Read(small), 0u);
  }
}

// A sound read from the first bytes VAGReadExtent names is the sound read from the whole file,
// also where the file runs on (a piece of an archive up to the next header) or is cut short.
TEST(VAGDecoderTest, ReadsTheSameSoundFromTheExtentAsFromTheWholeFile) {
  std::vector<Bytes> files;
  for (const DecoderCase& row : DecoderCases(WADCARVE_EXAMPLES_DIR)) files.push_back(row.file);
  const Bytes left = tonecrate::testing::MakeVagFile(
      "L", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(300, 300, 0.5, 32000)));
  const Bytes right = tonecrate::testing::MakeVagFile(
      "R", 32000,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(500, 900, 0.2, 32000)));
  files.push_back(tonecrate::testing::MakeStereoVagFile(left, right));
  files.push_back(tonecrate::testing::MakeStereoVagFile(right, left));
  const std::size_t count = files.size();
  for (std::size_t k = 0; k < count; ++k) {
    // Frames of noise after the sound, as the next piece's bytes would be, and the file cut.
    Bytes longer = files[k];
    for (std::size_t i = 0; i < 40000; ++i)
      longer.push_back(static_cast<std::uint8_t>(i * 37 % 251));
    files.push_back(longer);
    files.push_back(Bytes(files[k].begin(),
                          files[k].begin() + static_cast<std::ptrdiff_t>(files[k].size() * 2 / 3)));
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const ByteView file(files[k]);
    const std::uint64_t extent =
        VAGReadExtent(file.first(std::min(file.size(), kVAGHeadSize)), file.size());
    ASSERT_LE(extent, file.size());
    const Sound whole = Decode(files[k]);
    const Sound first =
        Decode(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(extent)));
    EXPECT_EQ(first.channels, whole.channels);
    EXPECT_EQ(first.samples, whole.samples);
    EXPECT_EQ(first.loop.has_value(), whole.loop.has_value());
    EXPECT_EQ(first.cut_short.has_value(), whole.cut_short.has_value());
    if (k >= count && (k - count) % 2 == 0) {
      EXPECT_LT(extent, file.size()) << "the bytes after the sound";
    }
  }
}

// Decoded on several threads, a block's parts side by side, a sound gives the samples of one
// thread: a tone, frames of every predictor and shift (unknown predictors among them), a
// filter that holds a small value for ever so that a part's two histories never meet, stereo.
TEST(VAGDecoderTest, DecodesOnManyThreadsAsOnOne) {
  const Bytes tone =
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(440, 1200, 10, 22050));
  Bytes mixed;
  std::uint32_t seed = 7;
  for (int i = 0; i < 9000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    Bytes frame = Frame(static_cast<int>(seed >> 8) % 6, static_cast<int>(seed >> 12) % 13, 0,
                        static_cast<std::uint8_t>(seed >> 20));
    for (std::size_t at = 2; at < frame.size(); ++at) {
      frame[at] = static_cast<std::uint8_t>(seed >> (at % 3 * 8) ^ at * 37);
    }
    mixed.insert(mixed.end(), frame.begin(), frame.end());
  }
  // From a loud start the filter settles at 16, from silence at 1: each holds.
  Bytes held = Frame(0, 0, 0, 7);
  const Bytes settling = Frame(1, 12, 0, 1);
  for (int i = 0; i < 6000; ++i) held.insert(held.end(), settling.begin(), settling.end());
  const std::vector<Bytes> files = {
      tonecrate::testing::MakeVagFile("T", 22050, tone),
      tonecrate::testing::MakeVagFile("M", 22050, mixed, false),
      tonecrate::testing::MakeVagFile("H", 22050, held),
      tonecrate::testing::MakeStereoVagFile(tonecrate::testing::MakeVagFile("L", 22050, mixed),
                                            tonecrate::testing::MakeVagFile("R", 22050, tone)),
  };
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(k);
    const Sound whole = Decode(files[k]);
    ASSERT_GT(whole.frames(), 28u * 4000);
    for (const unsigned threads : {2u, 3u, 8u}) {
      for (const bool from_source : {false, true}) {
        TestSource source(files[k]);
        Result<VAGDecoder> decoder =
            from_source ? VAGDecoder::Open(source) : VAGDecoder::Open(files[k]);
        ASSERT_TRUE(decoder);
        decoder->UseThreads(threads);
        std::vector<std::int16_t> samples;
        // Blocks of two lengths in turn: what is gathered ahead for a block as long as the last
        // is gathered again for one of another length.
        std::vector<std::int16_t> out(28 * 4500 * whole.channels);
        for (std::size_t round = 0;; ++round) {
          const std::span<std::int16_t> block = std::span(out).first(
              std::size_t{round % 2 == 1 ? 28u * 2100 : 28u * 3000} * whole.channels);
          const Result<std::size_t> frames = decoder->Read(block);
          ASSERT_TRUE(frames);
          if (*frames == 0) break;
          samples.insert(samples.end(), out.begin(),
                         out.begin() + static_cast<std::ptrdiff_t>(*frames * whole.channels));
        }
        EXPECT_EQ(samples, whole.samples) << threads << " threads";
      }
    }
  }
}

// A source that fails, at its header, while its flags are walked or while its samples are
// decoded, fails the call it fails in with its own error.
TEST(VAGDecoderTest, FailsWhereItsSourceFails) {
  const Bytes file = tonecrate::testing::MakeVagFile(
      "T", 22050,
      tonecrate::testing::MakeAdpcmFrames(tonecrate::testing::Tone(440, 440, 10, 22050)));
  ASSERT_GT(file.size(), 100000u);
  for (const std::uint64_t fail_at : {std::uint64_t{10}, std::uint64_t{5000}}) {
    TestSource source(file, fail_at);
    const Result<VAGDecoder> decoder = VAGDecoder::Open(source);
    ASSERT_FALSE(decoder) << fail_at;
    EXPECT_EQ(decoder.error().message(), "read x.VAGp: file shrank");
  }
  // Shrinking after the facts were read: the samples fail at the block that meets the end.
  class Shrinking final : public ByteSource {
   public:
    explicit Shrinking(const Bytes& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
      if (shrunk && offset + out.size() > 100000) return Error("file shrank");
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
      return {};
    }
    bool shrunk = false;

   private:
    const Bytes& bytes_;
  } shrinking(file);
  Result<VAGDecoder> decoder = VAGDecoder::Open(shrinking);
  ASSERT_TRUE(decoder);
  shrinking.shrunk = true;
  std::vector<std::int16_t> out(28 * 64);
  std::uint64_t frames = 0;
  while (true) {
    const Result<std::size_t> read = decoder->Read(out);
    if (!read) {
      EXPECT_EQ(read.error().message(), "file shrank");
      break;
    }
    ASSERT_NE(*read, 0u) << "every frame read after the file shrank";
    frames += *read;
  }
  EXPECT_LT(frames, decoder->info().frame_count);
}

}  // namespace
}  // namespace tonecrate
