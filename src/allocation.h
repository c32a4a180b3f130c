// Allocation failures as errors: the library's containers allocate as they grow, and a
// std::bad_alloc must not leave the library as an exception.
#ifndef TONECRATE_ALLOCATION_H_
#define TONECRATE_ALLOCATION_H_

#include <new>

#include "tonecrate/result.h"

namespace tonecrate {

// What `make()` returns, or OutOfMemoryError() when an allocation on the way failed.
template <typename Make>
auto CatchAllocationFailure(const Make& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
}

}  // namespace tonecrate

#endif  // TONECRATE_ALLOCATION_H_
