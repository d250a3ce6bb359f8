// What both runners share: the capped collection of a tool's output, its conversion to UTF-8 and
// the errors a run ends with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/error.hpp"

namespace talvex::platform::detail {

// Collects bytes up to `cap` and counts, then drops, the rest: the pipe is always drained, so a
// tool that prints more than we keep never blocks on a full pipe.
class ToolOutputCollector {
 public:
  explicit ToolOutputCollector(std::size_t cap) : cap_(cap) {}

  void Append(std::string_view bytes);
  bool truncated() const noexcept { return dropped_ > 0; }
  std::size_t dropped() const noexcept { return dropped_; }
  const std::string& bytes() const noexcept { return bytes_; }
  std::string Take() && { return std::move(bytes_); }

 private:
  std::size_t cap_;
  std::size_t dropped_ = 0;
  std::string bytes_;
};

// The output as UTF-8. Valid UTF-8 comes back unchanged (NUL bytes included); anything else is
// read in `oemCodePage`, and where even that fails the invalid bytes become U+FFFD. When the
// output was cut at the cap, a code point the cut split is dropped first rather than letting it
// turn the whole text into code-page characters.
std::string ToolOutputText(std::string bytes, bool truncated, std::uint32_t oemCodePage);

// The errors of platform/errors.hpp, with their codes.
contracts::Error ToolStartError(std::string_view program, std::uint32_t systemCode);
contracts::Error ToolExitError(int exitCode);
contracts::Error ToolTimeoutError(std::chrono::milliseconds limit);

}  // namespace talvex::platform::detail
