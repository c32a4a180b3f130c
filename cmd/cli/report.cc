#include "cli/report.h"

#include <utility>

namespace cli {

std::string ErrorLine(const tonecrate::Error& error) { return "Error: " + error.message() + "\n"; }

tonecrate::Error CarveFailure(tonecrate::Error error) {
  return tonecrate::Error::Wrap("failed to parse VAG file: ", std::move(error));
}

std::string ListedEntryLine(std::string_view name) {
  std::string line;
  line.reserve(name.size() + 22);
  line.append("VAG file named ").append(name).append(" found\n");
  return line;
}

std::string EntryCountLine(std::size_t count) {
  return "found " + std::to_string(count) + " VAG entries\n";
}

}  // namespace cli
