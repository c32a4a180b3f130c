// The words in which the programs report an archive, a sound and a failure, which the browser
// page shows as the commands print them.
#ifndef CLI_REPORT_H_
#define CLI_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tonecrate/result.h"
#include "tonecrate/sound.h"

namespace cli {

// The one line in which the programs report a failure.
std::string ErrorLine(const tonecrate::Error& error);

// A carve that failed, in the words of the run's error.
tonecrate::Error CarveFailure(tonecrate::Error error);

// The listing's line of one entry, and its last line.
std::string ListedEntryLine(std::string_view name);
std::string EntryCountLine(std::size_t count);

// `frames` at `rate` in seconds, to the hundredth: "0.40".
std::string Seconds(std::uint64_t frames, std::uint32_t rate);

// The sound's length, "0.40 s", and its loop, "0.04-0.97 s" (empty where it has none).
std::string DescribeDuration(const tonecrate::SoundInfo& sound);
std::string DescribeLoop(const tonecrate::SoundInfo& sound);

// "22050 Hz, mono, 0.40 s", then the loop ("loop 0.04-0.97 s (sample frames 812 to 21391)",
// for --loop to carry over) and what was wrong with the data, if anything.
std::string DescribeSound(const tonecrate::SoundInfo& sound);
// The same without the data cut short, which a conversion warns of on its own line.
std::string DescribeConvertedSound(const tonecrate::SoundInfo& sound);
// "data cut short (1000 of 2048 bytes)", or nothing when the data is whole.
std::optional<std::string> DescribeShortfall(const tonecrate::SoundInfo& sound);

}  // namespace cli

#endif  // CLI_REPORT_H_
