// Errors as values: an Error carries a message and may wrap the error that caused it; a
// Result<T> holds either a value or an error. The member names follow std::expected.
#ifndef TONECRATE_RESULT_H_
#define TONECRATE_RESULT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tonecrate {

class Error {
 public:
  // A message without a cause: plain text, printed as it stands.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error whose message is `context` followed by the cause's message; `context` holds
  // its own separator ("failed to read WAD file: "). The cause stays reachable.
  static Error Wrap(std::string_view context, Error cause);

  const std::string& message() const { return message_; }
  // The wrapped error, or null for an error without a cause.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <typename T, typename E = Error>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // value() and error() require the matching state; check has_value() first.
  T& value() & { return *std::get_if<0>(&state_); }
  const T& value() const& { return *std::get_if<0>(&state_); }
  T&& value() && { return std::move(*std::get_if<0>(&state_)); }
  const E& error() const& { return *std::get_if<1>(&state_); }
  E&& error() && { return std::move(*std::get_if<1>(&state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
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
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace tonecrate

#endif  // TONECRATE_RESULT_H_
