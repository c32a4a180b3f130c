/*
 * Turns a kind of failure into the words the running system uses for it, so that a test can build
 * the exact error line it expects from a program. On Windows the text comes from
 * DescribeWindowsError and a Win32 code, elsewhere from strerror and an errno value. Kinds that
 * share a code on one system may differ on the other: both directory failures are EISDIR outside
 * Windows, but two codes on it.
 */
#include "support/system_messages.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/system_error.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace platform::testing {

std::string Describe(Failure failure) {
#ifdef _WIN32
  switch (failure) {
    case Failure::kNoSuchFile:
      return DescribeWindowsError(ERROR_FILE_NOT_FOUND);
    case Failure::kEmptyPath:
      return DescribeWindowsError(ERROR_PATH_NOT_FOUND);
    case Failure::kReadDirectory:
      return DescribeWindowsError(ERROR_INVALID_FUNCTION);
    case Failure::kPlainFileOnTheWay:
      return DescribeWindowsError(ERROR_PATH_NOT_FOUND);
    case Failure::kInvalidArgument:
      return DescribeWindowsError(ERROR_INVALID_PARAMETER);
    case Failure::kAlreadyExists:
      return DescribeWindowsError(ERROR_ALREADY_EXISTS);
    case Failure::kIsDirectory:
      return DescribeWindowsError(ERROR_ACCESS_DENIED);
    case Failure::kClosedStream:
      return DescribeWindowsError(ERROR_INVALID_HANDLE);
    case Failure::kInvalidName:
      return DescribeWindowsError(ERROR_INVALID_NAME);
    case Failure::kNotUtf8:
      return DescribeWindowsError(ERROR_NO_UNICODE_TRANSLATION);
  }
#else
  switch (failure) {
    case Failure::kNoSuchFile:
    case Failure::kEmptyPath:
      return std::strerror(ENOENT);
    case Failure::kReadDirectory:
      return std::strerror(EISDIR);
    case Failure::kPlainFileOnTheWay:
      return std::strerror(ENOTDIR);
    case Failure::kInvalidArgument:
      return std::strerror(EINVAL);
    case Failure::kAlreadyExists:
      return std::strerror(EEXIST);
    case Failure::kIsDirectory:
      return std::strerror(EISDIR);
    case Failure::kClosedStream:
      return std::strerror(EBADF);
  }
#endif
  // Reached only by a value that is no enumerator. With no default case, a compiler can still warn
  // about a kind left out above.
  return {};
}

}  // namespace platform::testing
