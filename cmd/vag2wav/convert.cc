#include "convert.h"

#include <new>
#include <string_view>
#include <vector>

#include "cli/file_error.h"
#include "cli/file_name.h"
#include "cli/report.h"
#include "command_line.h"
#include "platform/retry.h"

namespace vag2wav {
namespace {

using tonecrate::Error;
using tonecrate::Result;

// Sample frames decoded and written at a time: a few hundred KiB, whatever the file's size.
constexpr std::size_t kBlockFrames = 28 * 2048;

// The message of what failed, without the context of the layers above: for an input, what
// the system said of it.
std::string Cause(const Error& error) {
  const Error* cause = &error;
  while (cause->cause() != nullptr) cause = cause->cause();
  return cause->message();
}

// The input, mapped, or standard input read whole.
Result<cli::Input> OpenInput(const platform::System& system, const cli::Console& console,
                             const std::string& input) {
  constexpr std::string_view kDescription = "the file being converted";
  if (input == kStandardStream) {
    return cli::Input::ReadStandardInput(system.files, "", std::string(kDescription));
  }
  // A file that shrinks under the decoder ends the program: its line goes to standard error,
  // as the console shows it there.
  const std::string fault_line =
      std::string(kProgramName) + ": " + input + ": " + cli::FileShrankError().description + "\n";
  return cli::Input::Map(system.files, input, "", std::string(kDescription),
                         {"", console.Shown(platform::Terminal::Stream::kError, fault_line)});
}

// Decodes the whole sound onto `write` (header, blocks of samples, trailer), looking before
// each block whether the input changed meanwhile.
template <typename Write>
tonecrate::Status DecodeOnto(tonecrate::VAGDecoder& decoder, const tonecrate::WavFraming& framing,
                             const cli::Input* input, const Write& write) {
  if (tonecrate::Status written = write(framing.header); !written) return written;
  std::vector<std::int16_t> samples(kBlockFrames * decoder.info().channels);
  std::vector<std::uint8_t> scratch;
  while (const std::size_t frames = decoder.Read(samples)) {
    if (input != nullptr) {
      if (tonecrate::Status unchanged = input->CheckUnchanged(); !unchanged) {
        return Error(Cause(unchanged.error()));
      }
    }
    const std::span<const std::int16_t> block =
        std::span(samples).first(frames * decoder.info().channels);
    if (tonecrate::Status written = write(tonecrate::WavSampleBytes(block, scratch)); !written) {
      return written;
    }
  }
  return write(framing.trailer);
}

}  // namespace

WavLocation WavLocationFor(const std::string& input, const std::string& output_directory) {
  const std::size_t separator = input.find_last_of(cli::kPathSeparators);
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  std::string name = input.substr(name_start);
  // A dot that starts the name begins no extension.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  name += ".wav";
  if (output_directory.empty()) {
    const std::string beside = input.substr(0, name_start);
    return {beside.empty() ? "." : beside, name, beside + name};
  }
  return {output_directory, name, cli::JoinPath(output_directory, name)};
}

Result<Converted, Error> Convert(const platform::System& system, const cli::Console& console,
                                 const Job& job) {
  Result<cli::Input> input = OpenInput(system, console, job.input);
  if (!input) return Error(Cause(input.error()), input.error().code());
  Result<tonecrate::VAGDecoder> decoder = tonecrate::VAGDecoder::Open(input->bytes());
  if (!decoder) return std::move(decoder).error();
  Converted converted;
  converted.description = cli::DescribeSound(decoder->info());
  Result<tonecrate::WavFraming> framing = tonecrate::FrameWAV(decoder->info());
  converted.input = std::move(input).value();
  if (job.describe_only) {
    if (!framing) converted.refusal = std::move(framing).error();
    return converted;
  }
  if (!framing) return std::move(framing).error();
  if (job.to_stdout) {
    converted.decoder = std::move(decoder).value();
    converted.framing = std::move(framing).value();
    return converted;
  }

  converted.directory = job.directory != nullptr ? job.directory
                                                 : std::make_shared<const cli::OutputDirectory>(
                                                       system.files, job.output.directory);
  Result<cli::StagedFile, cli::StageFailure> staged =
      cli::StagedFile::Create(*converted.directory, job.output.name, job.output.path);
  if (!staged) return std::move(staged).error().error;
  cli::StagedFile& file = *staged;
  const tonecrate::Status written =
      DecodeOnto(*decoder, *framing, &*converted.input, [&](tonecrate::ByteView bytes) {
        Result<void, cli::StageFailure> appended = file.Append(bytes);
        if (!appended) return tonecrate::Status(std::move(appended).error().error);
        return tonecrate::Status();
      });
  if (!written) return written.error();
  if (Result<void, cli::StageFailure> finished = file.Finish(); !finished) {
    return std::move(finished).error().error;
  }
  converted.staged = std::move(staged).value();
  return converted;
}

tonecrate::Status WriteToStandardOutput(Converted& converted, platform::Terminal& terminal) {
  const cli::Input* input =
      converted.input && converted.input->path() != kStandardStream ? &*converted.input : nullptr;
  return DecodeOnto(*converted.decoder, *converted.framing, input,
                    [&](tonecrate::ByteView bytes) -> tonecrate::Status {
                      const std::optional<platform::SystemError> failure =
                          platform::WriteEvery(bytes, [&](tonecrate::ByteView rest) {
                            return terminal.WriteStream(platform::Terminal::Stream::kOutput, rest);
                          });
                      if (failure) return cli::FileSystemError("write", "stdout", *failure);
                      return {};
                    });
}

tonecrate::Status Commit(Converted& converted, bool force, WrittenFiles& written) {
  const cli::ReplaceCheck may_replace = [&](const std::string& path,
                                            const platform::FileIdentity& existing) {
    if (std::optional<Error> refused = converted.input->Refusal(path, existing)) return refused;
    if (const auto earlier = written.find({existing.device, existing.file});
        earlier != written.end()) {
      return std::optional(Error(path + " was written from " + earlier->second + " in this run"));
    }
    if (!force) return std::optional(Error(path + " exists already (--force replaces it)"));
    return std::optional<Error>();
  };
  const platform::FileIdentity identity = converted.staged->identity();
  if (tonecrate::Status placed = std::move(*converted.staged).Commit(may_replace); !placed) {
    return placed;
  }
  written[{identity.device, identity.file}] = converted.input->path();
  return {};
}

}  // namespace vag2wav
