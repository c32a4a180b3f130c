// A read-only view of bytes: the library's input, and the entries it carves out of it.
#ifndef TONECRATE_BYTES_H_
#define TONECRATE_BYTES_H_

#include <cstdint>
#include <span>

namespace tonecrate {

using ByteView = std::span<const std::uint8_t>;

}  // namespace tonecrate

#endif  // TONECRATE_BYTES_H_
