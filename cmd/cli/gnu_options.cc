#include "cli/gnu_options.h"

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

std::string BugReportLine() { return "Report bugs to <" + std::string(kBugReportAddress) + ">.\n"; }

}  // namespace cli
