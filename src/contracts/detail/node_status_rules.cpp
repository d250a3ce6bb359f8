// Health text rules: latency thresholds and failure classes.
#include "contracts/detail/node_status_rules.hpp"

#include <limits>

#include "contracts/text.hpp"

namespace talvex::contracts::detail {

namespace {

struct FailureRule {
  std::string_view needle;
  std::string_view failureClass;
};

// Order matters only for needles that begin at the same byte: the earlier row wins, so
// "加密方式不支持" is a cipher failure and not the handshake failure of "加密方式".
constexpr FailureRule kFailureRules[] = {
    {"端口不可达", kNodeFailureConnect},      {"连接超时", kNodeFailureConnect},
    {"无法连接", kNodeFailureConnect},        {"加密方式不支持", kNodeFailureCipher},
    {"协议握手失败", kNodeFailureHandshake},  {"认证失败", kNodeFailureHandshake},
    {"认证方式", kNodeFailureHandshake},      {"CONNECT", kNodeFailureHandshake},
    {"SS 写入失败", kNodeFailureHandshake},   {"加密方式", kNodeFailureHandshake},
    {"代理拒绝", kNodeFailureHandshake},      {"HTTPS 出网失败", kNodeFailureEgress},
    {"出网失败", kNodeFailureEgress},         {"TLS", kNodeFailureEgress},
    {"证书", kNodeFailureEgress},             {"出网", kNodeFailureEgress},
};

constexpr std::int32_t kHighLatencyMs = 1000;

std::optional<std::int32_t> parseInt32(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

NodeStatus nodeProbeStatus(std::string_view health) {
  const std::string_view h = TrimSpace(health);
  if (h.empty() || h == "未检测" || h == kNodeStatusUntested) return {std::string(kNodeStatusUntested), ""};
  if (h == kNodeStatusOK) return {std::string(kNodeStatusOK), std::string(h)};
  if (h.starts_with("延迟高") || h.starts_with("延迟较高")) {
    std::optional<std::int32_t> ms = extractLatencyMs(h);
    const bool fast = ms.has_value() && *ms < kHighLatencyMs;
    return {std::string(fast ? kNodeStatusOK : kNodeStatusHighLatency), std::string(h)};
  }
  return {std::string(classifyNodeFailure(h)), std::string(h)};
}

std::string_view classifyNodeFailure(std::string_view text) {
  std::string_view best = kNodeFailureConnect;
  std::size_t bestAt = std::string_view::npos;
  for (const FailureRule& rule : kFailureRules) {
    std::size_t at = text.find(rule.needle);
    if (at < bestAt) {  // strictly earlier: on a tie the earlier row stays
      bestAt = at;
      best = rule.failureClass;
    }
  }
  return best;
}

std::optional<std::int32_t> extractLatencyMs(std::string_view text) {
  // The pattern (\d+)\s*ms, first match, with \d = [0-9] and \s = [\t\n\f\r ]. A digit run that is
  // not followed by "ms" cannot match from any later start inside it either, so the scan skips it.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!IsASCIIDigit(text[i])) {
      ++i;
      continue;
    }
    const std::size_t digitsStart = i;
    while (i < text.size() && IsASCIIDigit(text[i])) ++i;
    const std::string_view digits = text.substr(digitsStart, i - digitsStart);
    std::size_t unit = i;
    while (unit < text.size() && IsRegexSpace(text[unit])) ++unit;
    if (text.substr(unit, 2) == "ms") return parseInt32(digits);
  }
  return std::nullopt;
}

}  // namespace talvex::contracts::detail
