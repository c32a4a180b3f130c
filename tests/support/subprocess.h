// Runs the built program the way a user does and captures everything it leaves behind.
#ifndef WADCARVE_TESTS_SUBPROCESS_H_
#define WADCARVE_TESTS_SUBPROCESS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace wadcarve::testing {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;  // empty when the streams were merged into `out`
};

// Runs `program` with `arguments` in `working_directory`; with `merge_streams` standard error
// goes to the same file as standard output, so that their order can be checked.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::filesystem::path& working_directory,
                         bool merge_streams = false);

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

}  // namespace wadcarve::testing

#endif  // WADCARVE_TESTS_SUBPROCESS_H_
