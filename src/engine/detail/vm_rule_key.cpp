// The VM rule key.
#include "engine/detail/vm_rule_key.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace talvex::engine {
namespace {

constexpr std::string_view kGlobalKey = "global";
constexpr std::string_view kVMKeyPrefix = "vm:";

}  // namespace

std::string vmRuleKeyFor(std::span<const std::string> processNames) {
  if (processNames.empty()) return std::string(kGlobalKey);
  // The views point into processNames, which outlives this function, so sorting them leaves the
  // caller's span unchanged.
  std::vector<std::string_view> sorted(processNames.begin(), processNames.end());
  std::sort(sorted.begin(), sorted.end());
  std::string key(kVMKeyPrefix);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) key += ',';
    // Duplicates are kept: ["a","a"] gives "vm:a,a", which is a different key from the "vm:a" of
    // ["a"].
    key += sorted[i];
  }
  return key;
}

}  // namespace talvex::engine
