// Health texts from test outcomes.
#include "probe/grade.hpp"

#include <cstddef>

#include "contracts/format.hpp"
#include "contracts/models.hpp"
#include "contracts/text.hpp"
#include "probe/errors.hpp"

namespace talvex::probe {
namespace {

constexpr std::size_t kMaxReasonRunes = 80;
constexpr std::int32_t kSlowLatencyMs = 1000;

// The first `count` code points of `text` (an invalid byte counts as one, as RuneCount has it).
std::string_view firstRunes(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count && offset < text.size(); ++i) {
    // Steps one decoded code point at a time, so a cut never splits a multi-byte character; the
    // offset bound stops early when text is shorter than count.
    offset += contracts::DecodeRune(text.substr(offset)).size;
  }
  return text.substr(0, offset);
}

}  // namespace

std::string FailureText(std::string_view reason, std::string_view fallback) {
  std::string_view text = contracts::TrimSpace(reason);
  if (text.empty()) text = fallback;
  std::string out(kHealthFailureOpen);
  // Counts code points, not bytes: a 100-code-point reason keeps its first 80 and gets the
  // ellipsis, while one of exactly 80 stays whole.
  if (contracts::RuneCount(text) > kMaxReasonRunes) {
    out += firstRunes(text, kMaxReasonRunes);
    out += kHealthEllipsis;
  } else {
    out += text;
  }
  out += kHealthFailureClose;
  return out;
}

std::string Grade(const Detail& detail) {
  // The checks follow the test's stages, so a failure text names the earliest stage that failed.
  if (!detail.AttemptAt) return std::string(contracts::kUntestedHealth);
  if (!detail.PortOK) return FailureText(detail.Reason, kPortUnreachable);
  if (!detail.HandshakeOK) return FailureText(detail.Reason, kHealthHandshakeDefault);
  if (detail.EgressOK) {
    // A passed test without a latency counts as 0 ms and so as healthy; exactly 1000 ms already
    // counts as slow.
    const std::int32_t latency = detail.LatencyMs.value_or(0);
    if (latency < kSlowLatencyMs) return std::string(kHealthOK);
    return contracts::Format(kHealthSlowFormat, latency);
  }
  return FailureText(detail.Reason, kHealthEgressDefault);
}

}  // namespace talvex::probe
