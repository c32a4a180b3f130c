// The mapped inputs whose read faults end the process with a line of their own, for the
// platform's fault handler to look up.
#ifndef WADCARVE_FAULT_GUARD_H_
#define WADCARVE_FAULT_GUARD_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace wadcarve {

void GuardRegion(const std::uint8_t* begin, std::size_t size, std::string line);
void UnguardRegion(const std::uint8_t* begin);

// The line registered for the region holding `address`, or null. Safe in a signal handler: it
// reads only what was complete before its region went active.
const std::string* FaultLineFor(const void* address);

}  // namespace wadcarve

#endif  // WADCARVE_FAULT_GUARD_H_
