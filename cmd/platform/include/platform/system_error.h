// A failed system call, as the helpers above the system-call seam see it.
#ifndef PLATFORM_SYSTEM_ERROR_H_
#define PLATFORM_SYSTEM_ERROR_H_

#include <string>

#include "tonecrate/result.h"

namespace platform {

// What kind of failure it was, as far as the callers care, and the system's own description.
struct SystemError {
  enum class Kind {
    kOther,
    kInterrupted,    // try again
    kNotFound,       // the path, or a directory on the way, does not exist
    kAlreadyExists,  // something is at the path
    kBadAddress,     // the memory handed to the call could not be read (a mapped file shrank)
    kUnsupported,    // the system or the file system does not do this
    // Out of memory, disk space, quota or open files, or past the size a file may reach:
    // what other files being written at the same time may hold as well.
    kNoResource,
  };
  Kind kind = Kind::kOther;
  std::string description;
};

template <typename T>
using SystemResult = tonecrate::Result<T, SystemError>;

// The error for an errno value, described in the C library's words. The real POSIX calls and
// the in-memory file system of the tests share it.
SystemError SystemErrorFromErrno(int code);

// What the system says of a file name that it reserves or forbids: on Windows a device name or
// a forbidden character (see file_name.h), elsewhere an invalid argument.
SystemError ReservedFileNameError();

// What the system says of opening to write a file that the process may not write.
SystemError PermissionDeniedError();

#ifdef _WIN32
// The system's own description of a Windows error code, without the line break it ends with.
std::string DescribeWindowsError(unsigned long code);
#endif

}  // namespace platform

#endif  // PLATFORM_SYSTEM_ERROR_H_
