#include "convert.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/file_name.h"

namespace vag2wav {
namespace {

using tonecrate::Error;

std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  std::array<char, 32> text{};
  const int length = std::snprintf(text.data(), text.size(), "%.2f",
                                   static_cast<double>(frames) / static_cast<double>(rate));
  return std::string(text.data(), static_cast<std::size_t>(length));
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
  if (!output_directory.empty()) {
    return {output_directory, name, output_directory + "/" + name};
  }
  const std::string beside = input.substr(0, name_start);
  return {beside.empty() ? "." : beside, name, beside + name};
}

std::string Describe(const tonecrate::Sound& sound) {
  std::string text = std::to_string(sound.sample_rate) + " Hz, ";
  text += sound.channels == 1   ? "mono"
          : sound.channels == 2 ? "stereo"
                                : std::to_string(sound.channels) + " channels";
  text += ", " + Seconds(sound.frames(), sound.sample_rate) + " s";
  if (sound.loop) {
    text += ", loop " + Seconds(sound.loop->first, sound.sample_rate) + "-" +
            Seconds(sound.loop->last + 1, sound.sample_rate) + " s";
  }
  if (sound.cut_short) {
    text += ", data cut short (" + std::to_string(sound.cut_short->present) + " of " +
            std::to_string(sound.cut_short->declared) + " bytes)";
  }
  if (sound.skipped_frames > 0) {
    text += ", " + std::to_string(sound.skipped_frames) +
            (sound.skipped_frames == 1 ? " frame" : " frames") +
            " with an unknown predictor skipped";
  }
  return text;
}

tonecrate::Result<Converted, Error> Convert(platform::FileSystem& files, const std::string& input,
                                            const WavLocation& output,
                                            std::shared_ptr<const cli::OutputDirectory> directory,
                                            bool describe_only) {
  tonecrate::Result<cli::Input> file = cli::Input::Read(
      files, input, "failed to read VAG file: ", input + ", the file being converted");
  if (!file) return std::move(file).error();
  tonecrate::Result<tonecrate::Sound> sound = tonecrate::DecodeVAG(file->bytes());
  if (!sound) return Error::Wrap("failed to decode " + input + ": ", std::move(sound).error());
  Converted converted{std::move(file).value(), output.path, Describe(*sound), nullptr,
                      std::nullopt};
  if (describe_only) return converted;

  tonecrate::Result<std::vector<std::uint8_t>> wav = tonecrate::EncodeWAV(*sound);
  if (!wav) return Error::Wrap("failed to encode " + input + ": ", std::move(wav).error());
  if (directory == nullptr) {
    directory = std::make_shared<const cli::OutputDirectory>(files, output.directory);
  }
  converted.directory = std::move(directory);
  tonecrate::Result<cli::StagedFile, cli::StageFailure> staged =
      cli::StagedFile::Stage(*converted.directory, output.name, output.path, *wav);
  if (!staged) return Error::Wrap("failed to write WAV file: ", std::move(staged).error().error);
  converted.staged = std::move(staged).value();
  return converted;
}

tonecrate::Status Commit(Converted& converted, bool force) {
  const cli::ReplaceCheck may_replace = [&](const std::string& path,
                                            const platform::FileIdentity& existing) {
    if (std::optional<Error> refused = converted.input.Refusal(path, existing)) return refused;
    if (!force) return std::optional(Error(path + " exists already (--force replaces it)"));
    return std::optional<Error>();
  };
  tonecrate::Status placed = std::move(*converted.staged).Commit(may_replace);
  if (!placed) return Error::Wrap("failed to write WAV file: ", std::move(placed).error());
  return {};
}

}  // namespace vag2wav
