#include "tonecrate/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/archive.h"

namespace tonecrate {
namespace {

using testing::View;

// Appends the lowest byte first, cutting the value to the given width: Word(0x8000, 2) gives 00
// 80.
std::string Word(std::uint64_t value, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k) & 0xFF);
  return out;
}

std::string Chunk(const std::string& tag, const std::string& body) {
  std::string chunk = tag + Word(body.size(), 4) + body;
  // The padding byte is outside the stored size, as ReadWAV expects when it steps to the next
  // chunk.
  if (body.size() % 2 == 1) chunk += '\0';
  return chunk;
}

std::string Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits) {
  // The frame size is derived here, so a test that needs a contradictory one has to spell out the
  // fields by hand.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  return Word(tag, 2) + Word(channels, 2) + Word(rate, 4) + Word(rate * block, 4) + Word(block, 2) +
         Word(bits, 2);
}

std::string Riff(const std::string& chunks) {
  // The stored size counts the four bytes of WAVE as well as the chunks, but not the first eight
  // bytes of the file.
  return "RIFF" + Word(4 + chunks.size(), 4) + "WAVE" + chunks;
}

std::string Float32(float value) {
  std::uint32_t word = 0;
  std::memcpy(&word, &value, 4);
  return Word(word, 4);
}

std::string Float64(double value) {
  std::uint64_t word = 0;
  std::memcpy(&word, &value, 8);
  return Word(word, 8);
}

// Every sample format, each holding the same three values (full scale down, a half up, zero).
TEST(ReadWAVTest, ReadsEachSampleFormatInto16Bits) {
  struct Case {
    std::string label;
    std::string format;
    std::string data;
  };
  // The leading 22 counts the bytes after it: 2 + 4 + 2 + 14. The Word(1, 2) lands at offset 24 of
  // the fmt body, where ReadWAV looks for the PCM code.
  const std::string extensible_tail =
      Word(22, 2) + Word(16, 2) + Word(0x4, 4) + Word(1, 2) +
      std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  // Some inputs reach the shared result only by rounding or clipping: in 24 bits 0x7F is 127, and
  // (127 + 128) >> 8 is 0, while the float -1.5 is clipped to -32768. The three bytes of the 8-bit
  // case also need padding.
  const std::vector<Case> cases = {
      {"8-bit", Format(1, 1, 8000, 8), std::string("\x00\xc0\x80", 3)},
      {"16-bit", Format(1, 1, 8000, 16), Word(0x8000, 2) + Word(0x4000, 2) + Word(0, 2)},
      {"24-bit", Format(1, 1, 8000, 24), Word(0x800000, 3) + Word(0x400000, 3) + Word(0x7F, 3)},
      {"32-bit", Format(1, 1, 8000, 32),
       Word(0x80000000, 4) + Word(0x40000000, 4) + Word(0x7FFF, 4)},
      {"32-bit float", Format(3, 1, 8000, 32), Float32(-1.5f) + Float32(0.5f) + Float32(0.0f)},
      {"64-bit float", Format(3, 1, 8000, 64), Float64(-1.0) + Float64(0.5) + Float64(1e-9)},
      {"extensible 16-bit", Format(0xFFFE, 1, 8000, 16) + extensible_tail,
       Word(0x8000, 2) + Word(0x4000, 2) + Word(0, 2)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const std::string file = Riff(Chunk("fmt ", row.format) + Chunk("data", row.data));
    const Result<WavSound> sound = ReadWAV(View(file));
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_EQ(sound->sample_rate, 8000u);
    EXPECT_EQ(sound->channels, 1);
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{-32768, 16384, 0}));
    EXPECT_FALSE(sound->loop);
  }
}

// Chunks before, between and after, of odd sizes with their padding; the loop from "smpl";
// stereo frames side by side; a RIFF size beyond the file's end.
TEST(ReadWAVTest, ReadsTheChunksAroundTheSound) {
  std::string sampler(36, '\0');
  sampler.replace(28, 4, Word(1, 4));
  // The third and fourth words sit at offsets 8 and 12 of the loop, so it runs from frame 1 to
  // frame 2.
  const std::string first_loop =
      Word(0, 4) + Word(0, 4) + Word(1, 4) + Word(2, 4) + Word(0, 4) + Word(0, 4);
  const std::string chunks =
      Chunk("LIST", "odd") + Chunk("fmt ", Format(1, 2, 44100, 16)) + Chunk("junk", "x") +
      Chunk("data", Word(1, 2) + Word(2, 2) + Word(3, 2) + Word(4, 2) + Word(5, 2) + Word(6, 2)) +
      Chunk("smpl", sampler + first_loop);
  std::string file = Riff(chunks);
  // ReadWAV adds 8 to this in 64 bits; a 32-bit sum would wrap to 7 and end the walk at once.
  file.replace(4, 4, Word(0xFFFFFFFF, 4));
  const Result<WavSound> sound = ReadWAV(View(file));
  ASSERT_TRUE(sound) << sound.error().message();
  EXPECT_EQ(sound->channels, 2);
  EXPECT_EQ(sound->sample_rate, 44100u);
  EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(sound->loop);
  EXPECT_EQ(sound->loop->first, 1u);
  EXPECT_EQ(sound->loop->last, 2u);
}

TEST(ReadWAVTest, SaysWhatIsWrong) {
  const std::string format = Chunk("fmt ", Format(1, 1, 8000, 16));
  const std::string data = Chunk("data", Word(0, 2));
  struct Case {
    std::string file;
    std::string message;
  };
  std::string beyond = Riff(format + data + Chunk("LIST", "ab"));
  beyond.replace(beyond.size() - 6, 4, Word(100, 4));
  const std::string extensible =
      Format(0xFFFE, 1, 8000, 16) + Word(22, 2) + Word(16, 2) + Word(0x4, 4) + Word(1, 2) +
      std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
  std::string other_guid = extensible;
  other_guid[39] = '\x72';
  const std::vector<Case> cases = {
      {"", "not a WAV file: it does not begin with RIFF and WAVE"},
      {std::string("RIFF\x04\0\0\0AVI ", 12),
       "not a WAV file: it does not begin with RIFF and WAVE"},
      {Riff(data), "the WAV file has no fmt chunk"},
      {Riff(format), "the WAV file has no data chunk"},
      {Riff(Chunk("fmt ", "short") + data), "the fmt chunk is 5 bytes, fewer than 16"},
      // A size too small for the format that follows it: the format read as chunks no more.
      {Riff("fmt " + Word(0, 4) + Format(1, 1, 8000, 16) + data),
       "the fmt chunk is 0 bytes, fewer than 16"},
      {Riff("fmt " + Word(2, 4) + Format(1, 1, 8000, 16) + data),
       "the fmt chunk is 2 bytes, fewer than 16"},
      {Riff(Chunk("fmt ", Format(2, 1, 8000, 4)) + data),
       "the WAV file's samples are in format 2, not PCM or IEEE float"},
      {Riff(Chunk("fmt ", Format(1, 1, 8000, 12)) + data),
       "the WAV file's samples are 12-bit PCM, not 8, 16, 24 or 32 bits"},
      {Riff(Chunk("fmt ", Format(3, 1, 8000, 16)) + data),
       "the WAV file's samples are 16-bit float, not 32- or 64-bit"},
      {Riff(Chunk("fmt ", Format(1, 0, 8000, 16)) + data), "the WAV file has 0 channels"},
      {Riff(Chunk("fmt ", Format(1, 1, 0, 16)) + data), "the WAV file's sample rate is 0"},
      {Riff(Chunk("fmt ",
                  Word(1, 2) + Word(2, 2) + Word(8000, 4) + Word(0, 4) + Word(2, 2) + Word(16, 2)) +
            data),
       "the WAV file's frames are 2 bytes, not 4 for 2 channels of 16 bits"},
      {beyond, "the LIST chunk runs past the end of the file (100 bytes, 2 left)"},
      {Riff(Chunk("fmt ", extensible.substr(0, 26)) + data),
       "the fmt chunk of an extensible WAV file is 26 bytes, fewer than 40"},
      {Riff(Chunk("fmt ", other_guid) + data),
       "the extensible WAV file's sub-format is 00000001-0000-0010-8000-00AA00389B72, not PCM "
       "or IEEE float"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.message);
    const Result<WavSound> sound = ReadWAV(View(row.file));
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message(), row.message);
  }
}

// A stream read a few bytes at a time, as a pipe gives them.
class PipeStream final : public ByteStream {
 public:
  explicit PipeStream(const std::string& bytes) : bytes_(bytes) {}
  Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    const std::size_t count = std::min(out.size(), bytes_.size() - at_);
    if (count > 0) std::memcpy(out.data(), bytes_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

class StringSource final : public ByteSource {
 public:
  explicit StringSource(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }

 private:
  const std::string& bytes_;
};

// The sound of `file` as each way of reading it gives it, `block_frames` at a time: in memory, at
// offsets, as a stream; the same from all three.
struct ReadBack {
  WavFormat format;
  std::vector<std::int16_t> samples;
  WavReader::Ending ending;
};
std::vector<Result<ReadBack>> ReadEachWay(const std::string& file, std::size_t block_frames = 5) {
  std::vector<Result<ReadBack>> results;
  StringSource source(file);
  PipeStream stream(file);
  for (int way = 0; way < 3; ++way) {
    Result<WavReader> reader = way == 0   ? WavReader::Open(View(file))
                               : way == 1 ? WavReader::Open(source)
                                          : WavReader::Open(stream);
    if (!reader) {
      results.push_back(std::move(reader).error());
      continue;
    }
    ReadBack back{reader->format(), {}, {}};
    std::vector<std::int16_t> block(block_frames * back.format.channels);
    std::optional<Error> failed;
    for (;;) {
      Result<std::size_t> read = reader->Read(block);
      if (!read) failed = std::move(read).error();
      if (!read || *read == 0) break;
      back.samples.insert(
          back.samples.end(), block.begin(),
          block.begin() + static_cast<std::ptrdiff_t>(*read * back.format.channels));
    }
    back.ending = reader->ending();
    if (failed) {
      results.push_back(std::move(*failed));
    } else {
      results.push_back(back);
    }
  }
  return results;
}

// Sizes as streaming writers leave them, which cannot know them when they write the header,
// read to the end of the input; a data chunk cut short read as far as it goes, and said to be.
TEST(WavReaderTest, ReadsSizesAsStreamingWritersLeaveThemFromMemoryFilesAndStreams) {
  const std::string format = Chunk("fmt ", Format(1, 1, 8000, 16));
  std::string samples;
  for (int i = 0; i < 23; ++i) samples += Word(static_cast<std::uint16_t>(i * 100), 2);
  const auto with_sizes = [&](std::uint32_t riff, std::uint32_t data) {
    return "RIFF" + Word(riff, 4) + "WAVE" + format + "data" + Word(data, 4) + samples;
  };
  const std::uint32_t whole = static_cast<std::uint32_t>(4 + format.size() + 8 + samples.size());
  struct Row {
    std::string label;
    std::string file;
    std::optional<SoundInfo::Shortfall> cut_short;
  };
  const std::vector<Row> rows = {
      {"sizes as they are", with_sizes(whole, 46), std::nullopt},
      {"data 0xFFFFFFFF", with_sizes(0xFFFFFFFF, 0xFFFFFFFF), std::nullopt},
      {"data 0x7FFFF000", with_sizes(0x7FFFF000, 0x7FFFF000), std::nullopt},
      // sox into a pipe: the placeholder rounded down to whole frames (of 2 bytes here).
      {"data 0xFFFFFFFE", with_sizes(0xFFFFFFFF, 0xFFFFFFFE), std::nullopt},
      {"data 0, RIFF 36", with_sizes(36, 0), std::nullopt},
      {"RIFF 0", with_sizes(0, 46), std::nullopt},
      {"data cut short", with_sizes(whole, 100), SoundInfo::Shortfall{46, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const Result<ReadBack>& back : ReadEachWay(row.file)) {
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->samples.size(), 23u);
      EXPECT_EQ(back->samples.back(), 2200);
      EXPECT_EQ(back->ending.frame_count, 23u);
      EXPECT_EQ(back->ending.cut_short.has_value(), row.cut_short.has_value());
      if (row.cut_short) {
        EXPECT_EQ(back->ending.cut_short->present, row.cut_short->present);
        EXPECT_EQ(back->ending.cut_short->declared, row.cut_short->declared);
      }
    }
  }
  // An empty data chunk with chunks after it, as the RIFF size says, holds no sound.
  const std::string empty = Riff(format + Chunk("data", "") + Chunk("LIST", "abcd"));
  for (const Result<ReadBack>& back : ReadEachWay(empty)) {
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->samples.empty());
  }
}

// A chunk after the data that is wrong is the same error whichever way the file is read, though
// a stream reaches it only after the sound: the data's size of 0 judged by the RIFF size as
// declared, the chunks after the data walked when the loop came before it, a data size past the
// input's end seen where no fmt chunk came before it.
TEST(WavReaderTest, SaysWhatIsWrongAfterTheDataTheSameEveryWay) {
  const std::string format = Chunk("fmt ", Format(1, 1, 8000, 16));
  std::string sampler(36, '\0');
  sampler.replace(28, 4, Word(1, 4));
  const std::string smpl =
      Chunk("smpl", sampler + Word(0, 4) + Word(0, 4) + Word(2, 4) + Word(5, 4) + Word(0, 8));
  const std::string broken = "LIST" + Word(100, 4) + "ab";
  struct Row {
    std::string label;
    std::string file;
    std::string message;
  };
  std::string empty_data = Riff(format + Chunk("data", "") + broken);
  empty_data.replace(4, 4, Word(1000, 4));
  std::string no_format = Riff(smpl + Chunk("data", std::string(20, '\1')));
  no_format.replace(4, 4, Word(0x90000000, 4));
  no_format.replace(12 + smpl.size() + 4, 4, Word(0x10000000, 4));
  const std::vector<Row> rows = {
      {"no fmt chunk, data longer than a stream holds", no_format, "the WAV file has no fmt chunk"},
      {"data 0, RIFF size past the input", empty_data,
       "the LIST chunk runs past the end of the file (100 bytes, 2 left)"},
      {"loop before the data", Riff(format + smpl + Chunk("data", std::string(20, '\1')) + broken),
       "the LIST chunk runs past the end of the file (100 bytes, 2 left)"},
      {"fmt chunk wrong, loop after",
       Riff(Chunk("fmt ", Format(1, 0, 8000, 16)) + Chunk("data", std::string(20, '\1')) + smpl),
       "the WAV file has 0 channels"},
      {"a loop counted, its record cut",
       Riff(format + Chunk("smpl", sampler + Word(0, 8)) + Chunk("data", std::string(20, '\1'))),
       "the smpl chunk counts 1 loop and ends inside the first's record (44 bytes of 60)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const Result<ReadBack>& back : ReadEachWay(row.file)) {
      ASSERT_FALSE(back);
      EXPECT_EQ(back.error().message(), row.message);
    }
  }
}

// The smpl chunk after the data: found by every way of reading while the data is held, too late
// for a stream's longer data, which its ending tells. A loop to the sound's length ends with its
// last sample frame.
TEST(WavReaderTest, FindsTheLoopAfterTheDataWhereItCan) {
  std::string sampler(36, '\0');
  sampler.replace(28, 4, Word(1, 4));
  const auto smpl = [&](std::uint32_t first, std::uint32_t last) {
    return Chunk("smpl", sampler + Word(0, 4) + Word(0, 4) + Word(first, 4) + Word(last, 4) +
                             Word(0, 4) + Word(0, 4));
  };
  const std::string format = Chunk("fmt ", Format(1, 1, 8000, 16));
  const std::string short_file =
      Riff(format + Chunk("data", std::string(200, '\1')) + smpl(10, 100));
  for (const Result<ReadBack>& back : ReadEachWay(short_file)) {
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->format.loop);
    EXPECT_EQ(back->format.loop->first, 10u);
    EXPECT_EQ(back->format.loop->last, 99u);
    EXPECT_FALSE(back->ending.late_loop);
  }
  const std::string long_file = Riff(
      format + Chunk("data", std::string(WavReader::kStreamLookahead + 2, '\1')) + smpl(10, 20));
  const std::vector<Result<ReadBack>> ways = ReadEachWay(long_file, 1 << 16);
  for (std::size_t way = 0; way < 3; ++way) {
    ASSERT_TRUE(ways[way]);
    EXPECT_EQ(ways[way]->format.loop.has_value(), way < 2);
    EXPECT_EQ(ways[way]->ending.late_loop.has_value(), way == 2);
  }
}

}  // namespace
}  // namespace tonecrate
