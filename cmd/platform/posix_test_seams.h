// What the platform's own tests reach inside the POSIX system.
#ifndef PLATFORM_POSIX_TEST_SEAMS_H_
#define PLATFORM_POSIX_TEST_SEAMS_H_

namespace platform {

// `hook` runs inside every claim of a temporary name, after the claim is counted and before the
// file is made: where a signal delivered to the claiming thread once found its handler waiting
// for that very claim. Null removes it.
void SetClaimWindowHookForTesting(void (*hook)());

}  // namespace platform

#endif  // PLATFORM_POSIX_TEST_SEAMS_H_
