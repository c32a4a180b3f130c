#include "console.h"

#include <cerrno>

#include <unistd.h>

namespace wadcarve {
namespace {

// One write(2) call carries the whole text unless the system takes less, in which case the
// rest follows at once.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string ErrorLine(const tonecrate::Error& error) { return "Error: " + error.message() + "\n"; }

void ProcessConsole::Out(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void ProcessConsole::Err(std::string_view text) { WriteAll(STDERR_FILENO, text); }

}  // namespace wadcarve
