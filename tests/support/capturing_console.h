#ifndef WADCARVE_TESTS_CAPTURING_CONSOLE_H_
#define WADCARVE_TESTS_CAPTURING_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace wadcarve::testing {

// Keeps both streams, and every write call on its own to check that messages come whole.
class CapturingConsole final : public Console {
 public:
  void Out(std::string_view text) override {
    out.append(text);
    writes.emplace_back(text);
  }
  void Err(std::string_view text) override {
    err.append(text);
    writes.emplace_back(text);
  }

  std::string out;
  std::string err;
  std::vector<std::string> writes;
};

}  // namespace wadcarve::testing

#endif  // WADCARVE_TESTS_CAPTURING_CONSOLE_H_
