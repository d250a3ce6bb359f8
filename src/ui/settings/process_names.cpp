/*
 * Turns the edit's free text into a set of normalised process names and back. parseProcessNames
 * splits, trims, skips and normalises; sortedNames gives the set a case-insensitive order with a
 * fixed tie-break; joinNames writes the result as CR LF lines for the edit. The settings model
 * runs the three in that order when it saves or adds names.
 */
#include "ui/settings/process_names.hpp"

#include <algorithm>
#include <utility>

#include "contracts/text.hpp"
#include "core/process_policy.hpp"

namespace talvex::ui {

std::set<std::string> parseProcessNames(std::string_view text) {
  std::set<std::string> names;
  std::size_t start = 0;
  // The <= reads the last line even when no line end follows it. Example: "a\nb" reads "a" (end
  // 1), then "b" (end 3, the size), then start becomes 4 and the loop stops. A text ending in a
  // line end reads one more, empty, line, which is skipped.
  while (start <= text.size()) {
    // The two-unit view is needed because a plain "\n\0" literal would stop at the NUL. npos from
    // find_first_of is clamped to the size, so the last line ends at the text's end.
    const std::size_t end = std::min(text.find_first_of(std::string_view("\n\0", 2), start), text.size());
    // CR is white space, so a CR LF line loses its CR in the trim.
    const std::string_view line = contracts::TrimSpace(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    std::string name = core::NormalizeProcessName(line);
    if (name.empty() || name == ".exe") continue;
    names.insert(std::move(name));
  }
  return names;
}

std::vector<std::string> sortedNames(const std::set<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  // Each key pairs the lower-case form with the name itself, so the pair sort breaks case-only
  // ties by the name's own bytes: Game.exe comes before game.exe.
  for (const std::string& name : names) keyed.emplace_back(contracts::ToLowerASCII(name), name);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> sorted;
  sorted.reserve(keyed.size());
  for (auto& [lower, name] : keyed) sorted.push_back(std::move(name));
  return sorted;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += "\r\n";
    text += name;
  }
  return text;
}

}  // namespace talvex::ui
