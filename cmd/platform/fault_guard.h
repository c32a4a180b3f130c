// The mapped inputs whose read faults end the process with lines of their own, for the
// platform's fault handler to look up.
#ifndef PLATFORM_FAULT_GUARD_H_
#define PLATFORM_FAULT_GUARD_H_

#include <cstddef>
#include <cstdint>

#include "platform/input_files.h"

namespace platform {

// Registers the region with its lines; false when every slot is taken, and nothing is guarded.
bool GuardRegion(const std::uint8_t* begin, std::size_t size, InputFiles::FaultLines lines);
void UnguardRegion(const std::uint8_t* begin);

// The lines registered for the region holding `address`, or null. Safe in a signal handler on
// any thread: a region is seen only once everything stored for it is visible.
const InputFiles::FaultLines* FaultLinesFor(const void* address);

}  // namespace platform

#endif  // PLATFORM_FAULT_GUARD_H_
