#pragma once
// The one result convention of fallible platform calls: a `Result<T>` holds the value or the text
// of the error; `Status` (a `Result<void>`) holds nothing or the error. Absence that is not a
// failure (no window, no text on the clipboard) stays an `std::optional` inside the value.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qado::platform {

struct Error {
  std::string message;
};

inline Error fail(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // The error text; empty when the call succeeded.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string none;
    return error_ ? *error_ : none;
  }

 private:
  std::optional<std::string> error_;
};

// Xlib defines Status as a macro; a file that includes Xlib first still gets the alias (and must
// spell it platform::Result<void> or #undef Status to use it).
#pragma push_macro("Status")
#undef Status
using Status = Result<void>;
#pragma pop_macro("Status")

}  // namespace qado::platform
