// Which names can stand as the name of a file in a directory, by the rules of each system, so
// that nothing written under a name from outside lands elsewhere or on a device.
#ifndef CLI_FILE_NAME_H_
#define CLI_FILE_NAME_H_

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// What separates the parts of a path on the system the program runs on.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// `name` in `directory`, joined with one separator: none more after one that `directory` ends
// with, and on Windows the backslash where `directory` is written with backslashes alone.
std::string JoinPath(std::string_view directory, std::string_view name);

// A path's directory and its last part: "a/b.wad" gives "a" and "b.wad", "b.wad" gives "." and
// "b.wad". The name is empty where the path ends with a separator.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts SplitPath(std::string_view path);

enum class FileNameRules { kPosix, kWindows };

#ifdef _WIN32
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::kWindows;
#else
inline constexpr FileNameRules kHostFileNameRules = FileNameRules::kPosix;
#endif

enum class FileNameProblem {
  // "/" or "\": the name would reach into another directory. Refused under every system's
  // rules, so that an archive carved on one system carves the same on the other.
  kSeparator,
  // Windows would take the name for something else: a stream of another file ("a:b"), a
  // wildcard, a device ("NUL.VAGp" writes nowhere, "CONOUT$" onto the console) or a name with
  // control characters.
  kReservedByWindows,
};

// What keeps `name` from being a file name under `rules`, or nothing. A NUL byte and bytes that
// the system cannot encode are left for the system to refuse.
std::optional<FileNameProblem> FindFileNameProblem(std::string_view name, FileNameRules rules);

// The refusal of an entry whose name holds a path separator: "name "a/b" holds a path
// separator".
std::string SeparatorRefusal(std::string_view name);

// Why the entry `name`, as the file `name` + `extension`, cannot go into an archive of files
// that may be unpacked anywhere: what wadcarve refuses on any system, what Windows refuses, and
// bytes that are no UTF-8, which a name in a .zip cannot hold. Nothing when nothing does.
// The name is quoted as the page's list shows it (EscapeForTerminal), so that the two agree.
std::optional<std::string> ArchivedFileNameRefusal(std::string_view name,
                                                   std::string_view extension);

}  // namespace cli

#endif  // CLI_FILE_NAME_H_
