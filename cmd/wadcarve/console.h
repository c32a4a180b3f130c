// The program's two output streams. Each call writes one whole message at once, so that no
// line is ever held back in a buffer or split between writes.
#ifndef WADCARVE_CONSOLE_H_
#define WADCARVE_CONSOLE_H_

#include <string>
#include <string_view>

#include "tonecrate/result.h"

namespace wadcarve {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
};

// Standard output and standard error of the process. A failed write is dropped: there is
// nowhere left to report it.
class ProcessConsole final : public Console {
 public:
  void Out(std::string_view text) override;
  void Err(std::string_view text) override;
};

// The one line in which the program reports a failure.
std::string ErrorLine(const tonecrate::Error& error);

}  // namespace wadcarve

#endif  // WADCARVE_CONSOLE_H_
