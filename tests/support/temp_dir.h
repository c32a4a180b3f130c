// Temporary directories and whole files for the tests, with paths in UTF-8 on every system.
#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to the relative `name` (UTF-8), creating parent directories.
  void Write(const std::string& name, const std::string& content) const;
  // The content of the relative `name`.
  std::string Read(const std::string& name) const;
  // Every file and directory below, relative, sorted; directories end in "/".
  std::vector<std::string> List() const;

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);

// A path from UTF-8 text; a path made from a plain string would read it in the code page on
// Windows.
std::filesystem::path Utf8Path(const std::string& text);
// The path as UTF-8 text, with "/" between its parts.
std::string Utf8Text(const std::filesystem::path& path);

}  // namespace platform::testing

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
