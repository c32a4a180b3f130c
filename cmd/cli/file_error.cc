/*
 * Builds the errors of file operations: two fixed causes, and the wrapper that puts the operation
 * and path in front of a cause.
 */
#include "cli/file_error.h"

namespace cli {

platform::SystemError FileShrankError() {
  return {platform::SystemError::Kind::kOther, "file shrank while it was being read"};
}

platform::SystemError FileChangedError() {
  return {platform::SystemError::Kind::kOther, "file changed while it was being read"};
}

tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const platform::SystemError& cause) {
  std::string context(operation);
  context.append(" ").append(path).append(": ");
  // Every kind but kNoResource becomes kOther, the two causes above included. The code is set on
  // the inner error, before Wrap adds the context.
  const tonecrate::ErrorCode code = cause.kind == platform::SystemError::Kind::kNoResource
                                        ? tonecrate::ErrorCode::kResourceExhausted
                                        : tonecrate::ErrorCode::kOther;
  return tonecrate::Error::Wrap(context, tonecrate::Error(cause.description, code));
}

}  // namespace cli
