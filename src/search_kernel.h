// The vector scan, written once over an instruction set's operations and included by one
// translation unit per instruction set. Everything here has internal linkage, so that no
// function compiled for a wider instruction set can be shared with a narrower one; for the
// same reason the scan calls nothing inline from other headers.
#ifndef TONECRATE_SEARCH_KERNEL_H_
#define TONECRATE_SEARCH_KERNEL_H_

#include <cstdint>
#include <cstring>

#include "search.h"

namespace tonecrate::search_internal {
namespace {

// Ops provides Vector, kWidth, Splat, Load, Or, Any (whether any byte is set) and
// Candidates(block at i, block at i + size - 1, first byte, last byte): a vector marking each
// position where both bytes match.
template <typename Ops, std::size_t kCount>
struct Scanner {
  using Vector = typename Ops::Vector;

  Scanner(const std::uint8_t* data, const Needle* needles) : data_(data), needles_(needles) {
    for (std::size_t k = 0; k < kCount; ++k) {
      first_[k] = Ops::Splat(needles[k].bytes[0]);
      last_[k] = Ops::Splat(needles[k].bytes[needles[k].size - 1]);
    }
  }

  // The candidates of every needle in the block at `i`, merged.
  Vector Merged(std::size_t i) const {
    const Vector block = Ops::Load(data_ + i);
    Vector merged =
        Ops::Candidates(block, Ops::Load(data_ + i + needles_[0].size - 1), first_[0], last_[0]);
    for (std::size_t k = 1; k < kCount; ++k) {
      merged = Ops::Or(merged, Ops::Candidates(block, Ops::Load(data_ + i + needles_[k].size - 1),
                                               first_[k], last_[k]));
    }
    return merged;
  }

  // The first real match in the block at `i`, checking each candidate in order.
  SearchHit Examine(std::size_t i) const {
    const Vector block = Ops::Load(data_ + i);
    std::uint32_t candidates[kCount];
    std::uint32_t any = 0;
    for (std::size_t k = 0; k < kCount; ++k) {
      candidates[k] = Ops::Mask(
          Ops::Candidates(block, Ops::Load(data_ + i + needles_[k].size - 1), first_[k], last_[k]));
      any |= candidates[k];
    }
    while (any != 0) {
      const auto bit = static_cast<unsigned>(__builtin_ctz(any));
      for (std::size_t k = 0; k < kCount; ++k) {
        if (((candidates[k] >> bit) & 1u) != 0 &&
            std::memcmp(data_ + i + bit, needles_[k].bytes, needles_[k].size) == 0) {
          return {static_cast<std::int64_t>(i + bit), static_cast<int>(k)};
        }
      }
      any &= any - 1;
    }
    return {};
  }

  const std::uint8_t* data_;
  const Needle* needles_;
  Vector first_[kCount];
  Vector last_[kCount];
};

template <typename Ops, std::size_t kCount>
SearchHit ScanWith(const std::uint8_t* data, std::size_t size, std::size_t from,
                   const Needle* needles) {
  const Scanner<Ops, kCount> scanner(data, needles);
  std::size_t longest = 0;
  std::size_t shortest = static_cast<std::size_t>(-1);
  for (std::size_t k = 0; k < kCount; ++k) {
    if (needles[k].size > longest) longest = needles[k].size;
    if (needles[k].size < shortest) shortest = needles[k].size;
  }
  constexpr std::size_t kWidth = Ops::kWidth;
  std::size_t i = from;
  // Whole blocks while every load stays inside the buffer: two at a time with one test for
  // both, since matches are rare, then one.
  if (size >= longest - 1 + kWidth) {
    const std::size_t last_block = size - (longest - 1) - kWidth;
    for (; last_block >= kWidth && i <= last_block - kWidth; i += 2 * kWidth) {
      if (!Ops::Any(Ops::Or(scanner.Merged(i), scanner.Merged(i + kWidth)))) continue;
      for (const std::size_t block : {i, i + kWidth}) {
        if (const SearchHit hit = scanner.Examine(block); hit.which >= 0) return hit;
      }
    }
    for (; i <= last_block; i += kWidth) {
      if (const SearchHit hit = scanner.Examine(i); hit.which >= 0) return hit;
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
