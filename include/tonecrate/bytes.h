// Bytes as the library takes them: a read-only view of bytes in memory (the library's input,
// and the entries it carves out of it), or a source read a block at a time where they are
// wanted.
#ifndef TONECRATE_BYTES_H_
#define TONECRATE_BYTES_H_

#include <cstdint>
#include <span>

#include "tonecrate/result.h"

namespace tonecrate {

using ByteView = std::span<const std::uint8_t>;

// Bytes too many to hold at once, or that may fail to read: a file read at offsets.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // How many bytes there are.
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes from `offset`, which with them lie within size(). Fails with
  // the reader's error, also where fewer bytes turn out to be there.
  virtual Status ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

}  // namespace tonecrate

#endif  // TONECRATE_BYTES_H_
