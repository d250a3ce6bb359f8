// Error values that carry their cause, in the way every TALVEX operation reports failure.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace talvex::contracts {

// An expected failure. The message is the text as the user or the log sees it (most are Chinese
// sentences that already end with their cause's text); the cause is the error it wraps, kept so a
// caller can look through the chain. A package that needs callers to branch on a failure gives it a
// small non-zero code from its own errors.hpp; everything else carries code 0. Where a kind of
// failure has a number of its own that a caller needs (the reply byte of a refused SOCKS5
// request), the error carries it as its detail, so nobody has to read it back out of the text.
class Error {
 public:
  explicit Error(std::string message, int code = 0, int detail = 0)
      : message_(std::move(message)), code_(code), detail_(detail) {}
  Error(std::string message, Error cause, int code = 0, int detail = 0)
      : message_(std::move(message)),
        code_(code),
        detail_(detail),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& message() const noexcept { return message_; }
  int code() const noexcept { return code_; }
  // The number the code's kind defines (its errors.hpp says which); 0 for kinds that have none.
  int detail() const noexcept { return detail_; }
  // The wrapped error, or null. Lives as long as any copy of this error.
  const Error* cause() const noexcept { return cause_.get(); }

  // This error or the first error it wraps that carries `code`, or null. Lives as long as this.
  const Error* find(int code) const noexcept {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->code_ == code) return e;
    }
    return nullptr;
  }
  // True when this error or any error it wraps carries `code`.
  bool has(int code) const noexcept { return find(code) != nullptr; }

 private:
  std::string message_;
  int code_ = 0;
  int detail_ = 0;
  std::shared_ptr<const Error> cause_;  // shared: errors are copied freely and the chain is immutable
};

}  // namespace talvex::contracts
