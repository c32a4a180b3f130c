/*
 * Maps an errno value to a SystemError by sorting the code into a coarse kind and attaching the
 * strerror text.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

SystemError SystemErrorFromErrno(int code) {
  SystemError error;
  switch (code) {
    case EINTR:
      error.kind = SystemError::Kind::kInterrupted;
      break;
    case ENOENT:
      error.kind = SystemError::Kind::kNotFound;
      break;
    case EEXIST:
      error.kind = SystemError::Kind::kAlreadyExists;
      break;
    case EFAULT:
      error.kind = SystemError::Kind::kBadAddress;
      break;
    // Memory, disk space, descriptors, quota and the file size limit share one kind.
    case ENOMEM:
    case ENOSPC:
    case EMFILE:
    case ENFILE:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      error.kind = SystemError::Kind::kNoResource;
      break;
    // Other codes, such as EACCES or EINVAL, keep the default kind and differ only in their
    // description.
    default:
      break;
  }
  error.description = std::strerror(code);
  return error;
}

}  // namespace platform
