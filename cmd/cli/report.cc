/*
 * Builds the texts that tell a user about errors, entries and sounds; it returns strings and
 * prints nothing. Error, entry and count lines end with a newline, while the sound descriptions
 * are fragments for a caller to place. Durations and loop bounds share one conversion from frames
 * to seconds, and a full description joins these parts with commas.
 */
#include "cli/report.h"

#include <array>
#include <cstdio>
#include <utility>

namespace cli {

std::string ErrorLine(const tonecrate::Error& error) { return "Error: " + error.message() + "\n"; }

tonecrate::Error CarveFailure(tonecrate::Error error) {
  return tonecrate::Error::Wrap("failed to parse VAG file: ", std::move(error));
}

std::string ListedEntryLine(std::string_view name) {
  std::string line;
  // The fixed text takes 22 characters, 15 before the name and 7 after it with the newline.
  line.reserve(name.size() + 22);
  line.append("VAG file named ").append(name).append(" found\n");
  return line;
}

std::string EntryCountLine(std::size_t count) {
  return "found " + std::to_string(count) + " VAG entries\n";
}

std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  // The largest 64-bit count at rate 1 gives 20 digits, a point and two decimals, 23 characters in
  // all, so the text is never cut.
  std::array<char, 32> text{};
  const int length = std::snprintf(text.data(), text.size(), "%.2f",
                                   static_cast<double>(frames) / static_cast<double>(rate));
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string DescribeDuration(const tonecrate::SoundInfo& sound) {
  return Seconds(sound.frame_count, sound.sample_rate) + " s";
}

std::string DescribeLoop(const tonecrate::SoundInfo& sound) {
  if (!sound.loop) return {};
  // The last frame belongs to the loop, so the end is one frame later: frames 0 to 44099 at 44100
  // Hz give "0.00-1.00 s".
  return Seconds(sound.loop->first, sound.sample_rate) + "-" +
         Seconds(sound.loop->last + 1, sound.sample_rate) + " s";
}

// An empty optional means that nothing is missing, so callers can use the result as a test.
std::optional<std::string> DescribeShortfall(const tonecrate::SoundInfo& sound) {
  if (!sound.cut_short) return std::nullopt;
  return "data cut short (" + std::to_string(sound.cut_short->present) + " of " +
         std::to_string(sound.cut_short->declared) + " bytes)";
}

namespace {

std::string Describe(const tonecrate::SoundInfo& sound, bool with_shortfall) {
  std::string text = std::to_string(sound.sample_rate) + " Hz, ";
  text += sound.channels == 1 ? "mono" : "stereo";
  text += ", " + DescribeDuration(sound);
  if (sound.loop) {
    text += ", loop " + DescribeLoop(sound) + " (sample frames " +
            std::to_string(sound.loop->first) + " to " + std::to_string(sound.loop->last) + ")";
  }
  if (const std::optional<std::string> shortfall = DescribeShortfall(sound);
      shortfall && with_shortfall) {
    text += ", " + *shortfall;
  }
  if (sound.skipped_frames > 0) {
    text += ", " + std::to_string(sound.skipped_frames) +
            (sound.skipped_frames == 1 ? " frame" : " frames") +
            " with an unknown predictor skipped";
  }
  return text;
}

}  // namespace

std::string DescribeSound(const tonecrate::SoundInfo& sound) { return Describe(sound, true); }

std::string DescribeConvertedSound(const tonecrate::SoundInfo& sound) {
  return Describe(sound, false);
}

}  // namespace cli
