/*
 * Returns a golden file's bytes for comparison, after rewriting the file when updating is switched
 * on; a file that cannot be opened reads as an empty string.
 */
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tonecrate::testing {

std::string Golden(const std::filesystem::path& path, const std::string& actual) {
  if (const char* update = std::getenv("WADCARVE_UPDATE_GOLDEN"); update && *update == '1') {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the read below sees the new
    // bytes.
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace tonecrate::testing
