// The plan, the run over a host and the summary.
#include "repair/repair.hpp"

#include <algorithm>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/system_tools.hpp"
#include "repair/detail/steps.hpp"
#include "repair/errors.hpp"

namespace talvex::repair {
namespace {

// The outcome as a line of the summary can show it.
std::string shownOutcome(std::string_view outcome) {
  // Walks the outcome one decoded character at a time and stops before a character that would
  // carry the kept bytes past kSummaryOutcomeCap. For example, with 1022 bytes kept, a 3-byte
  // character makes 1025, so the cut mark goes in instead.
  std::string shown;
  shown.reserve(std::min(outcome.size(), kSummaryOutcomeCap));
  while (!outcome.empty()) {
    const contracts::DecodedRune decoded = contracts::DecodeRune(outcome);
    if (shown.size() + decoded.size > kSummaryOutcomeCap) {
      shown.append(kCutMark);
      break;
    }
    // A NUL byte is consumed but not kept, so it does not count toward the cap.
    if (outcome.front() != '\0') shown.append(outcome.substr(0, decoded.size));
    outcome.remove_prefix(decoded.size);
  }
  return shown;
}

// An error wins over any output the step produced; the output is then not shown.
std::string outcomeOf(const Result& result) {
  if (result.Err) return std::string(kFailedPrefix) + result.Err->message();
  if (result.Output.empty()) return std::string(kSucceeded);
  return result.Output;
}

}  // namespace

// Both netsh steps use the same path; the registry step carries no command and is told apart only
// by Registry.
std::vector<Step> Plan(std::string_view toolFolder) {
  const std::string netsh = platform::SystemToolPath(toolFolder, "netsh.exe");
  return {
      Step{"重置 Winsock 目录", netsh, {"winsock", "reset"}, false},
      Step{"重置 WinHTTP 代理", netsh, {"winhttp", "reset", "proxy"}, false},
      Step{"刷新 DNS 缓存", platform::SystemToolPath(toolFolder, "ipconfig.exe"), {"/flushdns"}, false},
      Step{"关闭 IPv6", "", {}, true},
  };
}

std::vector<Result> Run(const Host& host) {
  std::vector<Result> results;
  for (const Step& step : Plan(host.toolFolder)) {
    if (step.Registry) {
      results.push_back(Result{step.Name, detail::disableIPv6(host), std::nullopt});
      continue;
    }
    // The output is kept even when the run failed, but the summary shows only the error then.
    auto [output, error] = detail::runCommand(host, step.Command, step.Args);
    results.push_back(Result{step.Name, std::move(output), std::move(error)});
  }
  return results;
}

std::string Summary(const std::vector<Result>& results) {
  std::string text;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Each line is numbered from 1 and ends in LF. The loop after this one strips the last LF,
    // together with any CR or LF that the final outcome itself ended with.
    text += contracts::Format(kSummaryLineFormat, i + 1, results[i].Name, shownOutcome(outcomeOf(results[i])));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace talvex::repair
