/*
 * Keeps a fixed table of guarded address ranges, each with the line to report for a fault inside
 * it. A slot counts only while `active` is nonzero, so it is filled first and switched on last,
 * and unguarding just switches it off for reuse.
 */
#include "fault_guard.h"

#include <array>
#include <csignal>

namespace wadcarve {
namespace {

struct Guard {
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  std::string line;
  volatile std::sig_atomic_t active = 0;
};

// The run maps two inputs; a few more slots cost nothing.
std::array<Guard, 4> guards;

}  // namespace

void GuardRegion(const std::uint8_t* begin, std::size_t size, std::string line) {
  for (Guard& guard : guards) {
    if (guard.active != 0) continue;
    guard.begin = begin;
    guard.end = begin + size;
    guard.line = std::move(line);
    guard.active = 1;
    return;
  }
}

void UnguardRegion(const std::uint8_t* begin) {
  for (Guard& guard : guards) {
    if (guard.active != 0 && guard.begin == begin) guard.active = 0;
  }
}

const std::string* FaultLineFor(const void* address) {
  const auto* byte = static_cast<const std::uint8_t*>(address);
  for (const Guard& guard : guards) {
    // `end` is exclusive: in a region of 4096 bytes, offset 4095 matches and 4096 does not.
    if (guard.active != 0 && byte >= guard.begin && byte < guard.end) return &guard.line;
  }
  return nullptr;
}

}  // namespace wadcarve
