#include "fault_guard.h"

#include <array>
#include <atomic>
#include <utility>

namespace platform {
namespace {

enum State : int { kFree, kClaimed, kActive };

struct Guard {
  // Claimed by one thread at a time; a handler reads the fields only after seeing kActive,
  // which is stored after them with release order.
  std::atomic<int> state{kFree};
  std::atomic<const std::uint8_t*> begin{nullptr};
  std::atomic<const std::uint8_t*> end{nullptr};
  InputFiles::FaultLines lines;
};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const std::uint8_t*>::is_always_lock_free,
              "read from a signal handler");

// wadcarve maps its two inputs, vag2wav one per conversion in progress (two per job); an input
// past the last slot is read instead of mapped.
std::array<Guard, 1024> guards;

}  // namespace

bool GuardRegion(const std::uint8_t* begin, std::size_t size, InputFiles::FaultLines lines) {
  for (Guard& guard : guards) {
    int expected = kFree;
    if (!guard.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      continue;
    }
    guard.begin.store(begin, std::memory_order_relaxed);
    guard.end.store(begin + size, std::memory_order_relaxed);
    guard.lines = std::move(lines);
    guard.state.store(kActive, std::memory_order_release);
    return true;
  }
  return false;
}

void UnguardRegion(const std::uint8_t* begin) {
  for (Guard& guard : guards) {
    int expected = kActive;
    if (guard.begin.load(std::memory_order_relaxed) != begin ||
        !guard.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) {
      continue;
    }
    guard.lines = {};
    guard.begin.store(nullptr, std::memory_order_relaxed);
    guard.end.store(nullptr, std::memory_order_relaxed);
    guard.state.store(kFree, std::memory_order_release);
    return;
  }
}

const InputFiles::FaultLines* FaultLinesFor(const void* address) {
  const auto* byte = static_cast<const std::uint8_t*>(address);
  for (const Guard& guard : guards) {
    if (guard.state.load(std::memory_order_acquire) == kActive &&
        byte >= guard.begin.load(std::memory_order_relaxed) &&
        byte < guard.end.load(std::memory_order_relaxed)) {
      return &guard.lines;
    }
  }
  return nullptr;
}

}  // namespace platform
