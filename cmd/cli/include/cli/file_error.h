// The errors of the file helpers: "operation path: description", the path exactly as the
// program was given it.
#ifndef CLI_FILE_ERROR_H_
#define CLI_FILE_ERROR_H_

#include <string>
#include <string_view>

#include "platform/system_error.h"
#include "tonecrate/result.h"

namespace cli {

// Its code is kResourceExhausted where the cause is a shortage (platform::SystemError's
// kNoResource).
tonecrate::Error FileSystemError(std::string_view operation, const std::string& path,
                                 const platform::SystemError& cause);

// The cause reported when a mapped input shrinks while it is read.
platform::SystemError FileShrankError();
// The cause reported when an input is written to, truncated or replaced while it is read.
platform::SystemError FileChangedError();

}  // namespace cli

#endif  // CLI_FILE_ERROR_H_
