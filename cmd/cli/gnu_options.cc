/*
 * Builds the version screen and the bug report line, and settles the exit status for usage errors
 * and failed output, with messages that start with the program's name.
 */
#include "cli/gnu_options.h"

#include <algorithm>

#include "version.h"

namespace cli {

std::string VersionScreen(std::string_view program) {
  return std::string(program) + " (" + std::string(kProjectName) + ") " +
         std::string(kProjectVersion) +
         "\n"
         "Copyright (c) 2026 the wadcarve authors\n"
         "License MIT <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

int ReportUsageError(Console& console, std::string_view program, std::string_view message) {
  const std::string name(program);
  console.Err(name + ": " + std::string(message) + "\n");
  console.Err("Try '" + name + " --help' for more information.\n");
  return 2;
}

// To be called after the last output, as it sees only failures recorded by then.
int ConcludeRun(Console& console, std::string_view program, int status) {
  if (const std::optional<platform::SystemError>& failure = console.output_failure()) {
    console.Err(std::string(program) + ": write error: " + failure->description + "\n");
    // A status of 0 becomes 1, while a higher one, such as 2, is kept.
    return std::max(status, 1);
  }
  return status;
}

std::string BugReportLine() { return "Report bugs to <" + std::string(kBugReportAddress) + ">.\n"; }

}  // namespace cli
