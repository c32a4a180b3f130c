// Bytes as the library takes them: a read-only view of bytes in memory (the library's input,
// and the entries it carves out of it), a source read a block at a time where they are wanted,
// or a stream read once from first to last.
#ifndef TONECRATE_BYTES_H_
#define TONECRATE_BYTES_H_

#include <cstddef>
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

// Bytes that come once, in order, and whose number is known only at their end: a pipe.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Fills `out` with the next bytes, all of it unless the stream ends first; returns how many
  // it holds, fewer than out.size() only at the end. Fails with the reader's error.
  virtual Result<std::size_t> Read(std::span<std::uint8_t> out) = 0;
};

}  // namespace tonecrate

#endif  // TONECRATE_BYTES_H_
