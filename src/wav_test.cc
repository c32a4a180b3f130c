/*
 * Builds small WAV files in memory from strings and checks what ReadWAV makes of them. Word lays
 * down little-endian fields, Format and Chunk put them into chunks, and Riff wraps the chunks into
 * a file that is handed over through View. The tests cover the conversion of the sample formats,
 * the walk over surrounding chunks, and the exact message for each kind of malformed file they
 * list.
 */
#include "tonecrate/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
  std::string beyond = Riff(format + data);
  // The file ends with the data chunk's size and its two bytes, so the size starts six bytes
  // before the end.
  beyond.replace(beyond.size() - 6, 4, Word(100, 4));
  const std::vector<Case> cases = {
      {"", "not a WAV file: it does not begin with RIFF and WAVE"},
      {std::string("RIFF\x04\0\0\0AVI ", 12),
       "not a WAV file: it does not begin with RIFF and WAVE"},
      {Riff(data), "the WAV file has no fmt chunk"},
      {Riff(format), "the WAV file has no data chunk"},
      {Riff(Chunk("fmt ", "short") + data), "the fmt chunk is 5 bytes, fewer than 16"},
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
      {beyond, "the data chunk runs past the end of the file (100 bytes, 2 left)"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.message);
    const Result<WavSound> sound = ReadWAV(View(row.file));
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message(), row.message);
  }
}

}  // namespace
}  // namespace tonecrate
