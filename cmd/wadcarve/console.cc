#include "console.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace wadcarve {
namespace {

// One system write carries the whole text unless the system takes less, in which case the
// rest follows at once. The bytes go out as they are: no line-end translation.
#ifdef _WIN32
constexpr DWORD kStandardOutput = STD_OUTPUT_HANDLE;
constexpr DWORD kStandardError = STD_ERROR_HANDLE;

void WriteAll(DWORD stream, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(stream);
  while (!text.empty()) {
    const DWORD wanted = text.size() < (1u << 30) ? static_cast<DWORD>(text.size()) : (1u << 30);
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), wanted, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}
#else
constexpr int kStandardOutput = STDOUT_FILENO;
constexpr int kStandardError = STDERR_FILENO;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}
#endif

}  // namespace

std::string ErrorLine(const tonecrate::Error& error) { return "Error: " + error.message() + "\n"; }

void ProcessConsole::Out(std::string_view text) { WriteAll(kStandardOutput, text); }
void ProcessConsole::Err(std::string_view text) { WriteAll(kStandardError, text); }

}  // namespace wadcarve
