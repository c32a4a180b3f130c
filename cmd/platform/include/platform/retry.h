// The two loops around the system's calls: retrying an interrupted call, and writing until
// every byte is taken. Every retry and every write loop of the programs is one of these.
#ifndef PLATFORM_RETRY_H_
#define PLATFORM_RETRY_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/system_error.h"

namespace platform {

// Calls `call` again for as long as it fails with kInterrupted.
template <typename Call>
auto RetryInterrupted(Call call) {
  while (true) {
    auto result = call();
    if (result || result.error().kind != SystemError::Kind::kInterrupted) return result;
  }
}

// Hands `bytes` to `write` (a call that takes a span and returns how much it took) until every
// byte is taken, resuming after short and interrupted writes. A call that takes nothing would
// never finish, and fails as a short write.
template <typename Write>
std::optional<SystemError> WriteEvery(std::span<const std::uint8_t> bytes, Write write) {
  while (!bytes.empty()) {
    const SystemResult<std::size_t> count = RetryInterrupted([&] { return write(bytes); });
    if (!count) return count.error();
    if (*count == 0) return SystemError{SystemError::Kind::kOther, "short write"};
    bytes = bytes.subspan(std::min(*count, bytes.size()));
  }
  return std::nullopt;
}

}  // namespace platform

#endif  // PLATFORM_RETRY_H_
