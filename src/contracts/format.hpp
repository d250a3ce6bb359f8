// The formatter behind every quoted message format of TALVEX:
//   %d integer in decimal   %s text as it is      %v plain form (error message, true/false, 15s)
//   %q quoted, escaped text %w error message, kept as the cause by Errorf
//   %x %X hex   %f %.1f fixed-point   %c one code point   %% a percent sign
// with the flags '-', '0', '+', ' ' and a width and precision, as in "%02X" or "%-8s".
// A verb that does not fit its argument, or a missing argument, prints a visible marker
// ("%!d(string=x)", "%!s(MISSING)") instead of failing: logging and messages never fail their caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "contracts/error.hpp"

namespace talvex::contracts {

// One argument of Format, borrowed for the duration of the call.
class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kFloat, kBool, kText, kError, kDuration };

  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  FormatArg(I value) noexcept {  // NOLINT: implicit on purpose
    if constexpr (std::is_signed_v<I>) {
      kind_ = Kind::kSigned;
      signed_ = value;
    } else {
      kind_ = Kind::kUnsigned;
      unsigned_ = value;
    }
  }
  FormatArg(char value) noexcept : kind_(Kind::kSigned), signed_(value) {}                // NOLINT
  FormatArg(double value) noexcept : kind_(Kind::kFloat), float_(value) {}               // NOLINT
  FormatArg(float value) noexcept : kind_(Kind::kFloat), float_(value) {}                // NOLINT
  FormatArg(bool value) noexcept : kind_(Kind::kBool), bool_(value) {}                   // NOLINT
  FormatArg(std::string_view value) noexcept : kind_(Kind::kText), text_(value) {}       // NOLINT
  FormatArg(const std::string& value) noexcept : kind_(Kind::kText), text_(value) {}     // NOLINT
  // A null pointer reads as the empty text rather than crashing a log line.
  FormatArg(const char* value) noexcept                                                  // NOLINT
      : kind_(Kind::kText), text_(value != nullptr ? std::string_view(value) : std::string_view()) {}
  FormatArg(const Error& value) noexcept : kind_(Kind::kError), error_(&value) {}        // NOLINT
  template <class Rep, class Period>
  FormatArg(std::chrono::duration<Rep, Period> value) noexcept  // NOLINT: implicit on purpose
      : kind_(Kind::kDuration),
        duration_(std::chrono::duration_cast<std::chrono::nanoseconds>(value).count()) {}

  Kind kind() const noexcept { return kind_; }
  std::int64_t AsSigned() const noexcept { return signed_; }
  std::uint64_t AsUnsigned() const noexcept { return unsigned_; }
  double AsFloat() const noexcept { return float_; }
  bool AsBool() const noexcept { return bool_; }
  std::string_view AsText() const noexcept { return text_; }
  const Error& AsError() const noexcept { return *error_; }
  std::int64_t AsDurationNanos() const noexcept { return duration_; }

 private:
  Kind kind_;
  union {
    std::int64_t signed_;
    std::uint64_t unsigned_;
    double float_;
    bool bool_;
    const Error* error_;
    std::int64_t duration_;
  };
  std::string_view text_;
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);
// The error for a format: its message is FormatArgs', its cause the first argument that %w consumed.
Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatArgs(format, list);
  }
}

template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return ErrorfArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return ErrorfArgs(format, list);
  }
}

// A duration in its plain form: "15s", "1.5s", "300ms", "2m0s", "1h0m0s", "0s".
std::string FormatDuration(std::chrono::nanoseconds duration);
// A text in double quotes with backslash escapes for quotes, backslashes and unprintable characters.
std::string Quote(std::string_view text);

}  // namespace talvex::contracts
