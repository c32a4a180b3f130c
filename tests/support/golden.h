// Golden files: expected outputs kept in the tree and compared whole.
#ifndef TESTS_SUPPORT_GOLDEN_H_
#define TESTS_SUPPORT_GOLDEN_H_

#include <filesystem>
#include <string>

namespace tonecrate::testing {

// The content of the golden file at `path`, to compare `actual` with. With
// WADCARVE_UPDATE_GOLDEN=1 in the environment the file is first rewritten with `actual`, for a
// person to review.
std::string Golden(const std::filesystem::path& path, const std::string& actual);

}  // namespace tonecrate::testing

#endif  // TESTS_SUPPORT_GOLDEN_H_
