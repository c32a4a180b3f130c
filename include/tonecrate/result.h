// Errors as values: an Error carries a message and may wrap the error that caused it; a
// Result<T> holds either a value or an error. The member names follow std::expected.
#ifndef TONECRATE_RESULT_H_
#define TONECRATE_RESULT_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tonecrate {

// What a caller may do about an error, beyond reporting it.
enum class ErrorCode {
  kOther,
  // Something ran out that other work in progress may hold as well: memory, disk space, a
  // quota, open files, the size a file may reach. The same work done alone may succeed.
  kResourceExhausted,
};

// An Error is copied without allocating (its message is shared), so that one made before
// memory ran out can still be handed on after.
class Error {
 public:
  // A message without a cause: plain text, printed as it stands.
  explicit Error(std::string message, ErrorCode code = ErrorCode::kOther)
      : message_(std::make_shared<const std::string>(std::move(message))), code_(code) {}

  // An error whose message is `context` followed by the cause's message; `context` holds
  // its own separator ("failed to read WAD file: "). The cause stays reachable, and its code
  // is the new error's.
  static Error Wrap(std::string_view context, Error cause);

  const std::string& message() const { return *message_; }
  ErrorCode code() const { return code_; }
  // The wrapped error, or null for an error without a cause.
  const Error* cause() const { return cause_.get(); }

 private:
  std::shared_ptr<const std::string> message_;
  ErrorCode code_;
  std::shared_ptr<const Error> cause_;
};

// The error of an allocation that failed: made before any could, and handed on without one.
Error OutOfMemoryError();

template <typename T, typename E = Error>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // value() and error() require the matching state; check has_value() first. Asking a
  // result for what it does not hold is a mistake in the caller, and stops the program there.
  T& value() & { return *Held<0>(); }
  const T& value() const& { return *Held<0>(); }
  T&& value() && { return std::move(*Held<0>()); }
  const E& error() const& { return *Held<1>(); }
  E&& error() && { return std::move(*Held<1>()); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  template <std::size_t kIndex>
  auto* Held() {
    auto* held = std::get_if<kIndex>(&state_);
    if (held == nullptr) std::abort();
    return held;
  }
  template <std::size_t kIndex>
  const auto* Held() const {
    const auto* held = std::get_if<kIndex>(&state_);
    if (held == nullptr) std::abort();
    return held;
  }

  std::variant<T, E> state_;
};

// Success without a value, or an error. A default-constructed Result<void> is success.
template <typename E>
class Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  // Requires an error; see Result<T, E>::error().
  const E& error() const& {
    if (!error_) std::abort();
    return *error_;
  }
  E&& error() && {
    if (!error_) std::abort();
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace tonecrate

#endif  // TONECRATE_RESULT_H_
