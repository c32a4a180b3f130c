// The process's standard output and standard error, and what each is: a terminal, a file.
#ifndef PLATFORM_TERMINAL_H_
#define PLATFORM_TERMINAL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/handle.h"
#include "platform/system_error.h"

namespace platform {

// Every call may be made from any thread.
class Terminal {
 public:
  enum class Stream { kOutput, kError };

  virtual ~Terminal() = default;

  // The bytes written as they are: no buffering, no line-end translation. A stream that was
  // closed when the process started fails every write.
  virtual SystemResult<std::size_t> WriteStream(Stream stream,
                                                std::span<const std::uint8_t> bytes) = 0;
  // Whether the stream is a terminal (on Windows a console).
  virtual bool IsTerminal(Stream stream) = 0;
  // The regular file the stream writes into (a redirection to a file), or nothing.
  virtual std::optional<FileIdentity> FileBehind(Stream stream) = 0;
};

}  // namespace platform

#endif  // PLATFORM_TERMINAL_H_
