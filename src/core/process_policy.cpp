// The process-name rules of the proxy modes.
#include "core/process_policy.hpp"

#include <vector>

#include "contracts/text.hpp"
#include "core/detail/process_names.hpp"
#include "core/detail/process_patterns.hpp"

namespace talvex::core {
namespace {

using detail::NormalizedName;

// Each entry of a user list is normalised on every comparison, so an entry given as a path or
// without ".exe" still matches the normalised `name`.
bool listHolds(const std::vector<std::string>& list, NormalizedName name) {
  for (const std::string& entry : list) {
    if (detail::sameProcessName(detail::normalizedNameOf(entry), name)) return true;
  }
  return false;
}

// Strips blanks and both kinds of quotes from both ends, in any mix.
std::string_view stripBlanksAndQuotes(std::string_view text) {
  // The loop repeats until nothing more comes off. For example, `" 5 "` loses its quotes in the
  // first round, its blanks in the second, and comes back as `5` in the third.
  for (;;) {
    std::string_view stripped = contracts::TrimChars(contracts::TrimSpace(text), "\"'");
    if (stripped.size() == text.size()) return text;
    text = stripped;
  }
}

std::string numberOrEmpty(std::string_view digits) {
  // Only exactly "0" counts as no number; "00" is returned as it stands.
  if (digits.empty() || digits == "0") return {};
  return std::string(digits);
}

// MuMu Player names its instances "MuMuPlayer-<version>-<index>"; the index is the third part.
std::string_view mumuInstancePart(std::string_view comment) {
  std::string lower = contracts::ToLowerASCII(comment);
  // Either spelling is accepted in any case. Any other comment is returned whole.
  if (lower.find("mumuplayer") == std::string::npos && lower.find("mumulayer") == std::string::npos) {
    return comment;
  }
  int seen = 0;
  // Empty parts from repeated dashes are skipped, so "MuMuPlayer--12.0-3" still yields "3". With
  // fewer than three parts the whole comment is used.
  for (std::string_view part : contracts::Split(comment, "-")) {
    if (part.empty()) continue;
    if (++seen == 3) return part;
  }
  return comment;
}

std::string numberFromComment(std::string_view commandLine) {
  // Searched in an ASCII-lower-cased copy, which keeps every byte offset valid in the original.
  std::string lower = contracts::ToLowerASCII(commandLine);
  constexpr std::string_view kComment = "--comment";
  std::size_t comment = lower.find(kComment);
  std::size_t startVM = lower.find("--startvm");
  // Only the first occurrence of each option counts, and the comment must come before "--startvm".
  // For example, `--comment "MuMuPlayer-12.0-3" --startvm x` gives the text between them, stripped
  // to MuMuPlayer-12.0-3, whose third part "3" is the number.
  if (comment == std::string::npos || startVM == std::string::npos || comment >= startVM) return {};
  std::size_t from = comment + kComment.size();
  std::string_view text = stripBlanksAndQuotes(commandLine.substr(from, startVM - from));
  return numberOrEmpty(detail::firstDigitRun(mumuInstancePart(text)));
}

}  // namespace

std::string NormalizeProcessName(std::string_view name) {
  NormalizedName parts = detail::normalizedNameOf(name);
  std::string normalized(parts.base);
  if (parts.appendExe) normalized += ".exe";
  return normalized;
}

bool IsTargetProcess(std::string_view name, const contracts::ProfileSettings& settings) {
  NormalizedName normalized = detail::normalizedNameOf(name);
  switch (settings.Mode) {
    case contracts::ProxyMode::kBinding:
      // An empty or absent binding list falls back to the built-in list, whereas an empty custom
      // list matches nothing.
      if (settings.BindingProcessNames.has_value() && !settings.BindingProcessNames->empty()) {
        return listHolds(*settings.BindingProcessNames, normalized);
      }
      return detail::normalListHolds(DefaultTargetProcesses, normalized);
    case contracts::ProxyMode::kCustom:
      return listHolds(settings.CustomProcessNames, normalized);
    default:
      return detail::normalListHolds(DefaultTargetProcesses, normalized);
  }
}

bool ShouldIgnoreInheritedProcess(std::string_view name) {
  return detail::normalListHolds(detail::ignoredProcessNames, detail::normalizedNameOf(name));
}

std::string ExtractSimulatorNumber(std::string_view name, std::string_view commandLine) {
  if (contracts::IsBlank(commandLine)) return {};
  // The name is matched as a substring in any case, so a path or the ".exe" ending does not matter
  // here.
  if (contracts::ToLowerASCII(name).find("mumunxdevice") != std::string::npos) {
    return numberOrEmpty(detail::mumuInstanceOption(commandLine));
  }
  return numberFromComment(commandLine);
}

bool IsNodeUsable(const contracts::NodeRecord& node) { return node.Enabled; }

}  // namespace talvex::core
