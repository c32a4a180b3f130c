// What every fuzz target checks its properties with: a property that fails ends the run with its
// description, and libFuzzer keeps the input that broke it.
#ifndef FUZZ_REQUIRE_H_
#define FUZZ_REQUIRE_H_

#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

#endif  // FUZZ_REQUIRE_H_
