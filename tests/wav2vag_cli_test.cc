// Runs the built wav2vag as its users do: on the WAV files that vag2wav made of the carved
// example, on WAV files of every sample format, and on broken ones; the VAG files it writes are
// read back by vag2wav, by the library and by wadcarve's scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/archive.h"
#include "support/golden.h"
#include "support/subprocess.h"
#include "support/system_messages.h"
#include "support/temp_dir.h"
#include "tonecrate/sound.h"
#include "tonecrate/wav.h"

namespace {

using platform::testing::ProcessResult;
using platform::testing::ReadFileBytes;
using platform::testing::RunProcess;
using platform::testing::TempDir;
using tonecrate::testing::View;

const std::string kExamples = WADCARVE_EXAMPLES_DIR;
const std::vector<std::string> kSounds = {"BEEP-440", "BEEP-523", "BEEP-659", "SWEEP-UP",
                                          "HUM-LOOP"};

std::string Word(std::uint64_t value, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>(value >> (8 * k) & 0xFF);
  return out;
}

// A WAV file of `frames` sample frames of `data`, as `format` (1 or 3) and `bits` say.
std::string Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                std::uint16_t bits, const std::string& data, const std::string& extra = "") {
  const auto block = static_cast<std::uint16_t>(channels * bits / 8);
  const std::string chunks = "fmt " + Word(16, 4) + Word(format, 2) + Word(channels, 2) +
                             Word(rate, 4) + Word(rate * block, 4) + Word(block, 2) +
                             Word(bits, 2) + extra + "data" + Word(data.size(), 4) + data;
  return "RIFF" + Word(4 + chunks.size(), 4) + "WAVE" + chunks;
}

// A tone in each sample format.
std::string ToneIn(std::uint16_t format, std::uint16_t bits, std::size_t frames) {
  std::string data;
  for (std::size_t i = 0; i < frames; ++i) {
    const double value = 0.5 * std::sin(static_cast<double>(i) * 0.07);
    if (format == 3) {
      const auto single = static_cast<float>(value);
      std::uint32_t word = 0;
      std::memcpy(&word, &single, 4);
      data += Word(word, 4);
    } else if (bits == 8) {
      data += static_cast<char>(std::lround(128 + 127 * value));
    } else {
      const double scale = std::ldexp(1.0, bits - 1) - 1;
      data += Word(static_cast<std::uint64_t>(std::llround(value * scale)), bits / 8);
    }
  }
  return Wav(format, 1, 32000, bits, data);
}

class Wav2vagTest : public ::testing::Test {
 protected:
  // The example archive, carved into out/ and converted into wav/.
  void SetUp() override {
    ASSERT_EQ(RunProcess(WADCARVE_BINARY,
                         {"--wad", kExamples + "/tones.wad", "--dict", kExamples + "/tones.dir",
                          "--game", "1", "--output", "out"},
                         dir_.path())
                  .exit_status,
              0);
    std::vector<std::string> arguments = {"-q", "-o", "wav"};
    for (const std::string& name : kSounds) arguments.push_back("out/" + name + ".VAGp");
    ASSERT_EQ(RunProcess(VAG2WAV_BINARY, arguments, dir_.path()).exit_status, 0);
  }

  // With `input`, the file that is standard input.
  ProcessResult Run(const std::vector<std::string>& arguments,
                    const std::filesystem::path& input = {}) {
    return RunProcess(WAV2VAG_BINARY, arguments, dir_.path(),
                      platform::testing::OutputTarget::kCapture, input);
  }

  tonecrate::Sound Decoded(const std::string& name) {
    const std::string file = ReadFileBytes(dir_.path() / name);
    tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(View(file));
    EXPECT_TRUE(sound) << name;
    return sound ? std::move(sound).value() : tonecrate::Sound{};
  }

  void Write(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }

  TempDir dir_;
};

// The WAV files back as VAG files: vag2wav reads back the rate, the channels, the length
// (rounded up to whole frames of 28) and the loop; encoded again, they are the same bytes.
TEST_F(Wav2vagTest, EncodesTheExampleBackAndItsOwnSoundToTheSameBytes) {
  std::vector<std::string> files;
  std::string lines;
  for (const std::string& name : kSounds) {
    files.push_back("wav/" + name + ".wav");
    const ProcessResult info =
        RunProcess(VAG2WAV_BINARY, {"--info", "out/" + name + ".VAGp"}, dir_.path());
    // The carved files' sounds are whole frames, their loops on frames: the facts stay.
    lines += "wav/" + name + ".wav -> vag/" + name + ".VAGp" + info.out.substr(info.out.find(':'));
  }
  std::vector<std::string> arguments = {"-o", "vag"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  const ProcessResult encoded = Run(arguments);
  EXPECT_EQ(encoded.out, lines);
  EXPECT_EQ(encoded.err, "");
  EXPECT_EQ(encoded.exit_status, 0);

  for (const std::string& name : kSounds) {
    SCOPED_TRACE(name);
    const std::string wav = ReadFileBytes(dir_.path() / "wav" / (name + ".wav"));
    const tonecrate::Result<tonecrate::WavSound> input = tonecrate::ReadWAV(View(wav));
    ASSERT_TRUE(input);
    const tonecrate::Sound sound = Decoded("vag/" + name + ".VAGp");
    EXPECT_EQ(sound.sample_rate, input->sample_rate);
    EXPECT_EQ(sound.channels, input->channels);
    EXPECT_EQ(sound.frame_count, input->samples.size());
    EXPECT_EQ(sound.loop.has_value(), input->loop.has_value());
    if (sound.loop) {
      EXPECT_EQ(sound.loop->first, input->loop->first);
      EXPECT_EQ(sound.loop->last, input->loop->last);
    }
  }
  std::vector<std::string> again = {"-q", "-o", "wav-again"};
  for (const std::string& name : kSounds) again.push_back("vag/" + name + ".VAGp");
  ASSERT_EQ(RunProcess(VAG2WAV_BINARY, again, dir_.path()).exit_status, 0);
  std::vector<std::string> twice = {"-q", "-o", "vag-again"};
  for (const std::string& name : kSounds) twice.push_back("wav-again/" + name + ".wav");
  ASSERT_EQ(Run(twice).exit_status, 0);
  for (const std::string& name : kSounds) {
    EXPECT_EQ(ReadFileBytes(dir_.path() / "vag-again" / (name + ".VAGp")),
              ReadFileBytes(dir_.path() / "vag" / (name + ".VAGp")))
        << name;
  }
}

// Every sample format gives the same sound, within what 16 bits and the ADPCM keep; the header
// names the file.
TEST_F(Wav2vagTest, ReadsEverySampleFormat) {
  const std::pair<std::string, std::string> formats[] = {
      {"s8.wav", ToneIn(1, 8, 2000)},   {"s16.wav", ToneIn(1, 16, 2000)},
      {"s24.wav", ToneIn(1, 24, 2000)}, {"s32.wav", ToneIn(1, 32, 2000)},
      {"f32.wav", ToneIn(3, 32, 2000)},
  };
  std::vector<std::string> arguments = {"-q"};
  for (const auto& [name, bytes] : formats) {
    Write(name, bytes);
    arguments.push_back(name);
  }
  const ProcessResult result = Run(arguments);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  for (const auto& [name, bytes] : formats) {
    const std::string stem = name.substr(0, name.size() - 4);
    const tonecrate::Sound sound = Decoded(stem + ".VAGp");
    EXPECT_EQ(sound.sample_rate, 32000u);
    ASSERT_EQ(sound.frame_count, 2016u) << name;
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < 2000; ++i) {
      const double wanted = 0.5 * std::sin(static_cast<double>(i) * 0.07) * 32768;
      signal += wanted * wanted;
      noise += (sound.samples[i] - wanted) * (sound.samples[i] - wanted);
    }
    EXPECT_GE(10 * std::log10(signal / noise), 30.0) << name;
    EXPECT_EQ(ReadFileBytes(dir_.path() / (stem + ".VAGp")).substr(32, stem.size() + 1),
              stem + '\0');
  }
}

// The loop from the smpl chunk, from --loop, or none; stereo as the archives hold it.
TEST_F(Wav2vagTest, TakesTheLoopAndTheChannelsAsAsked) {
  // HUM-LOOP's loop is 812 to 21391.
  ASSERT_EQ(Run({"-q", "-o", "a", "wav/HUM-LOOP.wav"}).exit_status, 0);
  ASSERT_EQ(Run({"-q", "-o", "b", "--no-loop", "wav/HUM-LOOP.wav"}).exit_status, 0);
  ASSERT_EQ(Run({"-q", "-o", "c", "--loop=100:5000", "wav/HUM-LOOP.wav"}).exit_status, 0);
  EXPECT_EQ(Decoded("a/HUM-LOOP.VAGp").loop->first, 812u);
  EXPECT_FALSE(Decoded("b/HUM-LOOP.VAGp").loop);
  // 100 is no frame's first sample: 12 samples of silence go first; the loop's 4901 sample
  // frames are resampled to 4900, whole frames.
  const tonecrate::Sound moved = Decoded("c/HUM-LOOP.VAGp");
  ASSERT_TRUE(moved.loop);
  EXPECT_EQ(moved.loop->first, 112u);
  EXPECT_EQ(moved.loop->last, 5011u);
  EXPECT_EQ(moved.frame_count, 5012u);
  // In seconds, at HUM-LOOP's 22050 Hz: the loop from 0.2 s (4410) to 0.5 s (11025, its last
  // 11024); 4410 is no frame's first sample either.
  ASSERT_EQ(Run({"-q", "-o", "d", "--loop=0.2s:.5s", "wav/HUM-LOOP.wav"}).exit_status, 0);
  const tonecrate::Sound timed = Decoded("d/HUM-LOOP.VAGp");
  ASSERT_TRUE(timed.loop);
  EXPECT_EQ(timed.loop->first, 4410u + 14);
  EXPECT_EQ(timed.loop->last - timed.loop->first + 1, 19852u);  // 3 copies, resampled
  const ProcessResult outside = Run({"--loop=100:99999", "wav/HUM-LOOP.wav"});
  EXPECT_EQ(outside.err,
            "wav2vag: wav/HUM-LOOP.wav: the loop (sample frames 100 to 99999) is not within the "
            "sound's 21392 sample frames\n");
  EXPECT_EQ(outside.exit_status, 1);

  std::string stereo;
  for (int i = 0; i < 9000; ++i) {
    stereo += Word(static_cast<std::uint16_t>(std::lround(9000 * std::sin(i * 0.05))), 2);
    stereo += Word(static_cast<std::uint16_t>(std::lround(6000 * std::sin(i * 0.11))), 2);
  }
  Write("stereo.wav", Wav(1, 2, 44100, 16, stereo));
  const ProcessResult result = Run({"stereo.wav"});
  EXPECT_EQ(result.out, "stereo.wav -> stereo.VAGp: 44100 Hz, stereo, 0.20 s\n");
  EXPECT_EQ(Decoded("stereo.VAGp").channels, 2);
  // In a stereo archive, wadcarve keeps the file in one piece.
  Write("stereo.wad", ReadFileBytes(dir_.path() / "stereo.VAGp") + "Stereo");
  Write("names.dir", std::string(4, '\0') + "STEREO01");
  const ProcessResult carved = RunProcess(
      WADCARVE_BINARY, {"--wad", "stereo.wad", "--dict", "names.dir", "--game", "1"}, dir_.path());
  EXPECT_EQ(carved.out,
            "stereo file named STEREO01 found\nVAG file named STEREO01 found\n"
            "found 1 VAG entries\n");
}

// For a game-2 or game-3 archive the header is little-endian; --like fits the sound it
// replaces: the same bytes as the carved sound's own WAV file gives, where the WAV file lost
// its loop, and a refusal naming both where rate or channels differ.
TEST_F(Wav2vagTest, FitsTheArchiveItIsFor) {
  ASSERT_EQ(Run({"-q", "-o", "big", "wav/BEEP-440.wav"}).exit_status, 0);
  ASSERT_EQ(Run({"-q", "-o", "little", "--game=2", "wav/BEEP-440.wav"}).exit_status, 0);
  const std::string big = ReadFileBytes(dir_.path() / "big" / "BEEP-440.VAGp");
  const std::string little = ReadFileBytes(dir_.path() / "little" / "BEEP-440.VAGp");
  EXPECT_EQ(little.substr(0, 4), "pGAV");
  EXPECT_EQ(little.substr(48), big.substr(48));
  EXPECT_EQ(Decoded("little/BEEP-440.VAGp").samples, Decoded("big/BEEP-440.VAGp").samples);

  // HUM-LOOP's WAV file without its smpl chunk, as sox would leave it.
  const std::string looped = ReadFileBytes(dir_.path() / "wav" / "HUM-LOOP.wav");
  const std::size_t smpl = looped.rfind("smpl");
  ASSERT_NE(smpl, std::string::npos);
  std::string plain = looped.substr(0, smpl);
  plain.replace(4, 4, Word(plain.size() - 8, 4));
  Write("edited/HUM-LOOP.wav", plain);
  ASSERT_EQ(Run({"-q", "-o", "fit", "--like=out/HUM-LOOP.VAGp", "edited/HUM-LOOP.wav"}).exit_status,
            0);
  ASSERT_EQ(Run({"-q", "-o", "own", "wav/HUM-LOOP.wav"}).exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "fit" / "HUM-LOOP.VAGp"),
            ReadFileBytes(dir_.path() / "own" / "HUM-LOOP.VAGp"));
  ASSERT_EQ(
      Run({"-q", "-o", "unlooped", "--no-loop", "--like=out/HUM-LOOP.VAGp", "edited/HUM-LOOP.wav"})
          .exit_status,
      0);
  EXPECT_FALSE(Decoded("unlooped/HUM-LOOP.VAGp").loop);

  Write("fast.wav", ToneIn(1, 16, 2000));
  const ProcessResult other = Run({"--like=out/BEEP-440.VAGp", "fast.wav"});
  EXPECT_EQ(
      other.err,
      "wav2vag: fast.wav: the new sound is 32000 Hz, mono and the sound it replaces 22050 Hz, "
      "mono: a replacement must match it (convert it first)\n");
  EXPECT_EQ(other.exit_status, 1);
  const ProcessResult short_loop = Run({"--like=out/HUM-LOOP.VAGp", "wav/BEEP-440.wav"});
  EXPECT_EQ(short_loop.err,
            "wav2vag: wav/BEEP-440.wav: the sound it replaces loops from 0.04 s to 0.97 s (sample "
            "frames 812 to 21391), and the new sound, without a loop of its own, ends before that "
            "loop does, at 0.40 s (8848 sample frames): --loop=A:B gives it a loop of its own, "
            "--no-loop none\n");
  const ProcessResult missing = Run({"--like=none.VAGp", "fast.wav"});
  EXPECT_EQ(missing.err, "wav2vag: none.VAGp: " +
                             platform::testing::Describe(platform::testing::Failure::kNoSuchFile) +
                             "\n");
  EXPECT_EQ(missing.exit_status, 1);
  const ProcessResult both = Run({"--game=2", "--like=out/BEEP-440.VAGp", "fast.wav"});
  EXPECT_EQ(both.exit_status, 2);
  EXPECT_EQ(both.err.substr(0, both.err.find('\n')),
            "wav2vag: '--like' takes the byte order from its VAG file: '--game' goes without it");
}

// Standard output and standard input carry the same bytes as a file.
TEST_F(Wav2vagTest, WritesToStandardOutputAndReadsStandardInput) {
  ASSERT_EQ(Run({"-q", "wav/BEEP-440.wav"}).exit_status, 0);
  const std::string file = ReadFileBytes(dir_.path() / "wav" / "BEEP-440.VAGp");
  const ProcessResult to_stdout = Run({"-c", "wav/BEEP-440.wav"});
  EXPECT_EQ(to_stdout.out, file);
  EXPECT_EQ(to_stdout.err, "wav/BEEP-440.wav -> stdout: 22050 Hz, mono, 0.40 s\n");
  const ProcessResult piped = Run({"-"}, dir_.path() / "wav" / "BEEP-440.wav");
  EXPECT_EQ(piped.exit_status, 0);
  // From standard input the header has no name.
  EXPECT_EQ(piped.out.substr(48), file.substr(48));
  EXPECT_EQ(piped.out.substr(32, 16), std::string(16, '\0'));
}

// Each file it cannot encode is one line, and the others are encoded.
#ifndef _WIN32
// Standard output onto the input itself: refused as cat refuses it, and the input stays as it
// was.
TEST_F(Wav2vagTest, RefusesToWriteOntoItsOwnInput) {
  const std::string wav = ReadFileBytes(dir_.path() / "wav/BEEP-440.wav");
  for (const char* command : {"exec \"$0\" -c wav/BEEP-440.wav >> wav/BEEP-440.wav",
                              "exec \"$0\" -c wav/BEEP-440.wav 1<> wav/BEEP-440.wav",
                              "exec \"$0\" - < wav/BEEP-440.wav >> wav/BEEP-440.wav"}) {
    SCOPED_TRACE(command);
    const ProcessResult result =
        RunProcess("/bin/sh", {"-c", command, WAV2VAG_BINARY}, dir_.path());
    const std::string file =
        std::string(command).find(" - ") != std::string::npos ? "stdin" : "wav/BEEP-440.wav";
    EXPECT_EQ(result.err, "wav2vag: " + file + ": input file is output file\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(ReadFileBytes(dir_.path() / "wav/BEEP-440.wav"), wav);
  }
  // The sound --like names is read as much as FILE is.
  const std::string like = ReadFileBytes(dir_.path() / "out/BEEP-523.VAGp");
  const ProcessResult onto_like = RunProcess(
      "/bin/sh",
      {"-c", "exec \"$0\" -c --like=out/BEEP-523.VAGp wav/BEEP-440.wav >> out/BEEP-523.VAGp",
       WAV2VAG_BINARY},
      dir_.path());
  EXPECT_EQ(onto_like.err, "wav2vag: wav/BEEP-440.wav: input file is output file\n");
  EXPECT_EQ(onto_like.exit_status, 1);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "out/BEEP-523.VAGp"), like);
}
#endif

// No output replaces the sound --like names, --force or not: it is an input of the run.
TEST_F(Wav2vagTest, NeverWritesOverTheSoundItIsLike) {
  Write("beside/BEEP-440.wav", ReadFileBytes(dir_.path() / "wav/BEEP-440.wav"));
  const std::string original = ReadFileBytes(dir_.path() / "out/BEEP-440.VAGp");
  Write("beside/BEEP-440.VAGp", original);
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"-f", "--like=beside/BEEP-440.VAGp", "beside/BEEP-440.wav"},
       "wav2vag: beside/BEEP-440.wav: beside/BEEP-440.VAGp is the sound --like names\n"},
      {{"-f", "-o", "out", "--like=out/BEEP-440.VAGp", "wav/BEEP-440.wav"},
       "wav2vag: wav/BEEP-440.wav: out/BEEP-440.VAGp is the sound --like names\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.err);
    const ProcessResult result = Run(row.arguments);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.exit_status, 1);
  }
  EXPECT_EQ(ReadFileBytes(dir_.path() / "beside/BEEP-440.VAGp"), original);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "out/BEEP-440.VAGp"), original);
}

TEST_F(Wav2vagTest, ReportsWhatItCannotEncodeAndEncodesTheRest) {
  const std::string tone = std::string(400, '\x10');
  Write("six.wav", Wav(1, 6, 8000, 16, tone + std::string(80, '\0')));
  Write("adpcm.wav", Wav(2, 1, 8000, 4, tone));
  Write("text.wav", "not a sound");
  Write("none.wav", Wav(1, 0, 8000, 16, tone));
  std::string beyond = Wav(1, 1, 8000, 16, tone);
  beyond.resize(beyond.size() - 100);
  Write("beyond.wav", beyond);
  const ProcessResult result =
      Run({"six.wav", "adpcm.wav", "text.wav", "wav/BEEP-440.wav", "none.wav", "beyond.wav"});
  EXPECT_EQ(result.out,
            "wav/BEEP-440.wav -> wav/BEEP-440.VAGp: 22050 Hz, mono, 0.40 s\n"
            "beyond.wav -> beyond.VAGp: 8000 Hz, mono, 0.02 s\n");
  EXPECT_EQ(result.err,
            "wav2vag: six.wav: the WAV file has 6 channels; a VAG file holds one or two\n"
            "wav2vag: adpcm.wav: the WAV file's samples are in format 2, not PCM or IEEE float\n"
            "wav2vag: text.wav: not a WAV file: it does not begin with RIFF and WAVE\n"
            "wav2vag: none.wav: the WAV file has 0 channels\n"
            "wav2vag: beyond.wav: warning: the data chunk is cut short (300 of 400 bytes)\n"
            "wav2vag: 4 of 6 files failed\n");
  EXPECT_EQ(result.exit_status, 1);
}

#ifndef _WIN32
// A WAV file from a pipe, its sizes as streaming writers leave them (ffmpeg's 0x7FFFF000,
// espeak-ng's 0xFFFFFFFF): the same sound as from the file, in the same bytes after the header,
// whose name a pipe has not; and ffmpeg's own stream, where ffmpeg is installed.
TEST_F(Wav2vagTest, EncodesAWavFileFromAPipeAsFromTheFile) {
  ASSERT_EQ(Run({"-q", "-f", "wav/HUM-LOOP.wav", "wav/BEEP-440.wav"}).exit_status, 0);
  const std::string file = ReadFileBytes(dir_.path() / "wav" / "BEEP-440.wav");
  const std::string from_file = ReadFileBytes(dir_.path() / "wav" / "BEEP-440.VAGp");
  std::vector<std::pair<std::string, std::string>> streams;
  for (const std::uint32_t size : {0x7FFFF000u, 0xFFFFFFFFu}) {
    std::string streamed = file;
    streamed.replace(4, 4, Word(size, 4));
    streamed.replace(streamed.find("data") + 4, 4, Word(size, 4));
    streams.emplace_back("cat streamed.wav", streamed);
  }
  if (platform::testing::FindProgram("ffmpeg")) {
    streams.emplace_back("ffmpeg -v quiet -i wav/BEEP-440.wav -f wav -", "");
  }
  for (const auto& [producer, bytes] : streams) {
    SCOPED_TRACE(producer);
    if (!bytes.empty()) Write("streamed.wav", bytes);
    const ProcessResult piped = RunProcess(
        "/bin/sh", {"-c", producer + " | \"$0\" -c - > piped.VAGp", WAV2VAG_BINARY}, dir_.path());
    EXPECT_EQ(piped.err, "stdin -> stdout: 22050 Hz, mono, 0.40 s\n");
    EXPECT_EQ(piped.exit_status, 0);
    const std::string from_pipe = ReadFileBytes(dir_.path() / "piped.VAGp");
    ASSERT_EQ(from_pipe.size(), from_file.size());
    EXPECT_EQ(from_pipe.substr(48), from_file.substr(48));
    EXPECT_EQ(from_pipe.substr(0, 32), from_file.substr(0, 32));
  }
  // The loop of a smpl chunk after the data, which a pipe gives only after the samples.
  const ProcessResult looped = RunProcess(
      "/bin/sh", {"-c", "cat wav/HUM-LOOP.wav | \"$0\" -c - > looped.VAGp", WAV2VAG_BINARY},
      dir_.path());
  EXPECT_EQ(looped.exit_status, 0) << looped.err;
  EXPECT_EQ(ReadFileBytes(dir_.path() / "looped.VAGp").substr(48),
            ReadFileBytes(dir_.path() / "wav" / "HUM-LOOP.VAGp").substr(48));
}
#endif

// The help screen as its golden file holds it (WADCARVE_UPDATE_GOLDEN=1 rewrites it); the
// version as vag2wav's.
TEST_F(Wav2vagTest, ShowsItsHelpAndVersion) {
  const ProcessResult help = Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out,
            tonecrate::testing::Golden(
                std::filesystem::path(WADCARVE_TESTDATA_DIR) / "help" / "wav2vag.txt", help.out));
  const ProcessResult version = Run({"-V"});
  const ProcessResult vag2wav = RunProcess(VAG2WAV_BINARY, {"-V"}, dir_.path());
  EXPECT_EQ(version.out.substr(version.out.find(' ')), vag2wav.out.substr(vag2wav.out.find(' ')));
  EXPECT_EQ(version.out.substr(0, 8), "wav2vag ");
}

}  // namespace
