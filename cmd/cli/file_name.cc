/*
 * Judges from the text alone whether a name can be a file name, joins and splits paths, and words
 * refusals. FindFileNameProblem looks for separators first and applies the Windows rules only when
 * asked to. ArchivedFileNameRefusal calls it with the Windows rules on every host, and adds its
 * own checks for NUL bytes and UTF-8.
 */
#include "cli/file_name.h"

#include <array>
#include <string>

#include "cli/quote.h"
#include "cli/utf8.h"

namespace cli {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `upper` must hold no lowercase letters, since only `text` is folded. Bytes outside a to z have
// to match exactly.
bool SameIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Upper(text[i]) != upper[i]) return false;
  }
  return true;
}

// The devices of every directory, with any extension: "nul.txt" is NUL as well.
bool IsDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 7> kDevices = {"CON",    "PRN",     "AUX",   "NUL",
                                                               "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view device : kDevices) {
    if (SameIgnoringCase(base, device)) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, also with the superscript digits 1, 2 and 3 (in UTF-8).
  for (std::string_view port : {"COM", "LPT"}) {
    if (base.size() < 4 || !SameIgnoringCase(base.substr(0, 3), port)) continue;
    // All that follows the port must be one digit: "COM10" leaves "10", which is no device.
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
    if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
  }
  return false;
}

// "con  .VAGp" is cut at its first dot to "con  ", loses the spaces and matches CON. A name
// without a dot is tested whole.
bool IsReservedByWindows(std::string_view name) {
  for (const char c : name) {
    // A NUL byte is the system's to refuse, as on every system.
    if ((c != '\0' && static_cast<unsigned char>(c) < 0x20) ||
        std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return true;
    }
  }
  // Windows drops trailing spaces from the part before the extension.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  return IsDeviceName(base);
}

}  // namespace

std::optional<FileNameProblem> FindFileNameProblem(std::string_view name, FileNameRules rules) {
  // A backslash is refused under the POSIX rules too, where it is an ordinary character.
  if (name.find_first_of("/\\") != std::string_view::npos) return FileNameProblem::kSeparator;
  if (rules == FileNameRules::kWindows && IsReservedByWindows(name)) {
    return FileNameProblem::kReservedByWindows;
  }
  return std::nullopt;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && kPathSeparators.find(path.back()) == std::string_view::npos) {
    // On Windows "out\wav" is joined with a backslash, while "out" and "a/b\c" get a slash. An
    // empty directory gives the name alone.
    const bool backslashes = kHostFileNameRules == FileNameRules::kWindows &&
                             path.find('\\') != std::string::npos &&
                             path.find('/') == std::string::npos;
    path += backslashes ? '\\' : '/';
  }
  return path.append(name);
}

PathParts SplitPath(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  if (separator == std::string_view::npos) return {".", std::string(path)};
  // A separator at 0 is kept, so "/a" splits into "/" and "a", not into an empty directory; "a/b"
  // gives "a" and "b".
  return {std::string(path.substr(0, separator == 0 ? 1 : separator)),
          std::string(path.substr(separator + 1))};
}

std::string SeparatorRefusal(std::string_view name) {
  return "name " + Quote(name) + " holds a path separator";
}

std::optional<std::string> ArchivedFileNameRefusal(std::string_view name,
                                                   std::string_view extension) {
  // The name as the list that shows it escapes it, wadcarve's listing's way.
  const std::string named = "name \"" + EscapeForTerminal(name) + "\"";
  const std::string file = std::string(name) + std::string(extension);
  // Tested here because FindFileNameProblem lets a NUL byte pass.
  if (file.find('\0') != std::string::npos) return named + " holds a NUL byte";
  if (const std::optional<FileNameProblem> problem =
          FindFileNameProblem(file, FileNameRules::kWindows)) {
    if (*problem == FileNameProblem::kSeparator) return named + " holds a path separator";
    return named + " cannot be a file name on Windows";
  }
  for (std::string_view rest = file; !rest.empty();) {
    const DecodedCharacter character = DecodeUtf8(rest);
    // Length 0 means that nothing could be decoded; going on would remove nothing and loop
    // forever.
    if (character.length == 0) return named + " is no UTF-8 text";
    rest.remove_prefix(character.length);
  }
  return std::nullopt;
}

}  // namespace cli
