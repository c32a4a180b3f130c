// The vector scan, written once over an instruction set's operations and included by one
// translation unit per instruction set. Everything here has internal linkage, so that no
// function compiled for a wider instruction set can be shared with a narrower one; for the
// same reason the scan calls nothing inline from other headers.
#ifndef TONECRATE_SEARCH_KERNEL_H_
#define TONECRATE_SEARCH_KERNEL_H_

#include <cstring>

#include "search.h"

namespace tonecrate::search_internal {
namespace {

// Ops provides Vector, kWidth, Splat, Load and Candidates(block at i, block at i + size - 1,
// first byte, last byte): a bit for each position where both bytes match.
template <typename Ops, std::size_t kCount>
SearchHit ScanWith(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles) {
  typename Ops::Vector first[kCount];
  typename Ops::Vector last[kCount];
  std::size_t longest = 0;
  std::size_t shortest = static_cast<std::size_t>(-1);
  for (std::size_t k = 0; k < kCount; ++k) {
    first[k] = Ops::Splat(needles[k].bytes[0]);
    last[k] = Ops::Splat(needles[k].bytes[needles[k].size - 1]);
    if (needles[k].size > longest) longest = needles[k].size;
    if (needles[k].size < shortest) shortest = needles[k].size;
  }
  std::size_t i = from;
  // Whole blocks while every load stays inside the buffer.
  if (size >= longest - 1 + Ops::kWidth) {
    const std::size_t block_end = size - (longest - 1) - Ops::kWidth;
    for (; i <= block_end; i += Ops::kWidth) {
      const typename Ops::Vector block = Ops::Load(data + i);
      std::uint32_t candidates[kCount];
      std::uint32_t any = 0;
      for (std::size_t k = 0; k < kCount; ++k) {
        candidates[k] =
            Ops::Candidates(block, Ops::Load(data + i + needles[k].size - 1), first[k], last[k]);
        any |= candidates[k];
      }
      while (any != 0) {
        const auto bit = static_cast<unsigned>(__builtin_ctz(any));
        for (std::size_t k = 0; k < kCount; ++k) {
          if (((candidates[k] >> bit) & 1u) != 0 &&
              std::memcmp(data + i + bit, needles[k].bytes, needles[k].size) == 0) {
            return {static_cast<std::int64_t>(i + bit), static_cast<int>(k)};
          }
        }
        any &= any - 1;
      }
    }
  }
  for (; i < size && size - i >= shortest; ++i) {
    for (std::size_t k = 0; k < kCount; ++k) {
      if (size - i >= needles[k].size && data[i] == needles[k].bytes[0] &&
          std::memcmp(data + i, needles[k].bytes, needles[k].size) == 0) {
        return {static_cast<std::int64_t>(i), static_cast<int>(k)};
      }
    }
  }
  return {};
}

template <typename Ops>
SearchHit Scan(const std::uint8_t* data, std::size_t size, std::size_t from, const Needle* needles,
               int count) {
  switch (count) {
    case 1:
      return ScanWith<Ops, 1>(data, size, from, needles);
    case 2:
      return ScanWith<Ops, 2>(data, size, from, needles);
    default:
      return ScanWith<Ops, 3>(data, size, from, needles);
  }
}

}  // namespace
}  // namespace tonecrate::search_internal

#endif  // TONECRATE_SEARCH_KERNEL_H_
