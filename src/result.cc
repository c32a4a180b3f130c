#include "tonecrate/result.h"

namespace tonecrate {

Error Error::Wrap(std::string_view context, Error cause) {
  Error wrapped(std::string(context) + *cause.message_, cause.code_);
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

namespace {

// Made as the program starts, while there is memory.
const Error kOutOfMemory("Cannot allocate memory", ErrorCode::kResourceExhausted);

}  // namespace

Error OutOfMemoryError() { return kOutOfMemory; }

}  // namespace tonecrate
