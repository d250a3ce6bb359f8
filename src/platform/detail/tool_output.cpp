// Tool output: capped, decoded, and the errors a run ends with.
#include "platform/detail/tool_output.hpp"

#include <optional>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/code_page.hpp"
#include "platform/errors.hpp"
#include "platform/system_error.hpp"

namespace talvex::platform::detail {
namespace {

// A valid U+FFFD is three bytes long, so a one-byte result marks input that would not decode
// rather than a replacement character the tool actually wrote.
bool isInvalidRune(const contracts::DecodedRune& decoded) { return decoded.rune == 0xFFFD && decoded.size == 1; }

bool validUtf8(std::string_view text) {
  while (!text.empty()) {
    const contracts::DecodedRune decoded = contracts::DecodeRune(text);
    if (isInvalidRune(decoded)) return false;
    text.remove_prefix(decoded.size);
  }
  return true;
}

// The length of `text` without an incomplete UTF-8 sequence at its end (at most three bytes: the
// lead byte and what followed it before the cut).
std::size_t withoutCutRune(std::string_view text) {
  // Walks back over at most three continuation bytes to the lead byte. For "…E4 B8", B8 is a
  // continuation and E4 wants 3 bytes but only 2 remain, so the size drops by 2. For a complete
  // "E4 B8 AD" the size stays.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t expected = 1;
    if ((byte & 0xE0) == 0xC0) expected = 2;
    if ((byte & 0xF0) == 0xE0) expected = 3;
    if ((byte & 0xF8) == 0xF0) expected = 4;
    // An ASCII last byte gives expected 1, which is never more than back, so the text is kept
    // whole.
    return expected > back ? text.size() - back : text.size();
  }
  return text.size();
}

// Each undecodable byte becomes its own U+FFFD. Valid sequences are copied as their original
// bytes, and the step is decoded.size, so the loop always advances.
std::string replacingInvalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const contracts::DecodedRune decoded = contracts::DecodeRune(text);
    if (isInvalidRune(decoded)) {
      contracts::AppendRune(out, 0xFFFD);
    } else {
      out.append(text.substr(0, decoded.size));
    }
    text.remove_prefix(decoded.size);
  }
  return out;
}

}  // namespace

void ToolOutputCollector::Append(std::string_view bytes) {
  // Room is clamped to 0 once bytes_ has reached the cap. With cap 10, 8 bytes held and 5
  // appended, 2 are kept and 3 are added to dropped_.
  const std::size_t room = bytes_.size() < cap_ ? cap_ - bytes_.size() : 0;
  const std::size_t kept = bytes.size() < room ? bytes.size() : room;
  bytes_.append(bytes.substr(0, kept));
  dropped_ += bytes.size() - kept;
}

std::string ToolOutputText(std::string bytes, bool truncated, std::uint32_t oemCodePage) {
  // The trim runs before the validity test. Otherwise a code point split by the cap would make
  // otherwise valid UTF-8 fail and go to the code page.
  if (truncated) bytes.resize(withoutCutRune(bytes));
  if (validUtf8(bytes)) return bytes;
  // The code page is tried only for text that is not UTF-8. When the conversion gives nothing, the
  // bytes are kept with U+FFFD in place of what does not decode.
  if (std::optional<std::string> decoded = CodePageToUtf8(oemCodePage, bytes)) return std::move(*decoded);
  return replacingInvalid(bytes);
}

contracts::Error ToolStartError(std::string_view program, std::uint32_t systemCode) {
  // The system's code travels in the cause, which the outer error wraps through %w under
  // kToolStartFailed.
  const contracts::Error cause(SystemErrorText(systemCode), 0, static_cast<int>(systemCode));
  return contracts::Error(contracts::Format(kToolStartFailedFormat, program, cause), cause, kToolStartFailed);
}

// The exit code is both in the text and in the error's detail, so callers can branch on it.
contracts::Error ToolExitError(int exitCode) {
  return contracts::Error(contracts::Format(kToolExitStatusFormat, exitCode), kToolExitStatus, exitCode);
}

contracts::Error ToolTimeoutError(std::chrono::milliseconds limit) {
  return contracts::Error(contracts::Format(kToolTimedOutFormat, static_cast<std::int64_t>(limit.count())),
                          kToolTimedOut);
}

}  // namespace talvex::platform::detail
