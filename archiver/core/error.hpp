#pragma once
// Error values and results. Nothing in this program throws across its own
// code: every operation that can fail returns a result<T> holding either its
// value or one error.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvelo {

// What an operating-system failure means to callers that must tell cases
// apart. Most errors are `other`; the message is what the user reads.
enum class errorKind {
  other,
  notFound,       // file, path or network path not found; ENOENT, ENOTDIR
  alreadyExists,  // an exclusive create or a non-replacing rename met an entry
};

// The kind of a Windows error code: 2, 3 and 53 (file, path and network
// path not found) are notFound; 80 and 183 (file and entry exist) are
// alreadyExists; any other, access denied and sharing violations among
// them, is other. Pure, so that the rule is tested on every platform.
errorKind windowsErrorKind(unsigned long code);

// One error: a message, and a kind for the few failures that callers branch
// on. Copies share the message, so an error kept as a named constant is
// recognised by identity through every copy (see is()), never by its text.
class error {
 public:
  explicit error(std::string message, errorKind kind = errorKind::other)
      : message_(std::make_shared<const std::string>(std::move(message))), kind_(kind) {}

  const std::string& message() const { return *message_; }
  errorKind kind() const { return kind_; }
  bool notFound() const { return kind_ == errorKind::notFound; }

  // True when this is a copy of `other` itself; two errors that merely carry
  // the same text are not the same error.
  bool is(const error& other) const { return message_ == other.message_; }

 private:
  std::shared_ptr<const std::string> message_;
  errorKind kind_;
};

// `message` with its one "%w" or "%s" replaced by `detail`; the text is
// returned unchanged when it holds neither.
std::string formatMessage(std::string_view message, std::string_view detail);

// Either a value or an error, shaped like std::expected. Inside the class
// the type is spelled tarvelo::error, since error() names the accessor.
template <class T>
class [[nodiscard]] result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, tarvelo::error>, "a result never holds an error as its value");

 public:
  result(T value) : state_(std::in_place_index<0>, std::move(value)) {}                   // NOLINT: implicit by design
  result(tarvelo::error failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // REQUIRES: !ok().
  const tarvelo::error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, tarvelo::error> state_;
};

template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(tarvelo::error failure) : failure_(std::move(failure)) {}  // NOLINT: implicit by design

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  // REQUIRES: !ok().
  const tarvelo::error& error() const { return *failure_; }

 private:
  std::optional<tarvelo::error> failure_;
};

// The outcome of an operation that yields nothing but may fail.
using outcome = result<void>;

}  // namespace tarvelo

#define TARVELO_CONCAT_INNER(a, b) a##b
#define TARVELO_CONCAT(a, b) TARVELO_CONCAT_INNER(a, b)

// Returns the error of `expr` from the enclosing function when it failed.
#define TRY(expr)                                                       \
  do {                                                                  \
    if (auto&& tarvelo_try_result = (expr); !tarvelo_try_result.ok()) { \
      return tarvelo_try_result.error();                                \
    }                                                                   \
  } while (false)

// Declares `var` with the value of `expr`, or returns its error.
#define TRY_ASSIGN(var, expr)                              \
  auto TARVELO_CONCAT(tarvelo_try_, __LINE__) = (expr);    \
  if (!TARVELO_CONCAT(tarvelo_try_, __LINE__).ok()) {      \
    return TARVELO_CONCAT(tarvelo_try_, __LINE__).error(); \
  }                                                        \
  var = std::move(*TARVELO_CONCAT(tarvelo_try_, __LINE__))
