// The store's normalisation of the profile settings.
#include "store/detail/normalize_settings.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "contracts/text.hpp"
#include "core/process_policy.hpp"

namespace talvex::store::detail {

namespace {

constexpr std::int32_t kMinWindowsPerNode = 1;
constexpr std::int32_t kMaxWindowsPerNode = 10;
// The value a blank VMSubnet is replaced with.
constexpr std::string_view kBlankSubnet = "192.168.80";
// ".exe" alone: a normal form of this length or shorter names no program.
constexpr std::size_t kBareExeLength = 4;

// Remembers texts ignoring ASCII case; Add is true the first time a text is seen.
class SeenFold {
 public:
  // Texts are stored lowercased, so "App.EXE" and "app.exe" count as one. The callers keep
  // whichever spelling arrives first.
  bool Add(std::string_view text) { return seen_.insert(contracts::ToLowerASCII(text)).second; }

 private:
  std::unordered_set<std::string> seen_;
};

std::vector<std::string> normalizeProcessNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  SeenFold seen;
  for (const std::string& name : names) {
    std::string normal = core::NormalizeProcessName(name);
    // The length test runs before Add, so a dropped bare ".exe" (4 bytes) is never recorded as
    // seen. A five-byte "a.exe" passes.
    if (normal.size() <= kBareExeLength || !seen.Add(normal)) {
      continue;
    }
    out.push_back(std::move(normal));
  }
  return out;
}

std::vector<contracts::VMRule> normalizeVMRules(const std::vector<contracts::VMRule>& rules) {
  std::vector<contracts::VMRule> out;
  SeenFold seen;
  for (const contracts::VMRule& rule : rules) {
    // Only the VM ID decides duplicates. A later rule for the same VM with a different node ID is
    // dropped and the first rule wins.
    const std::string_view vmID = contracts::TrimSpace(rule.VMID);
    if (vmID.empty() || !seen.Add(vmID)) {
      continue;
    }
    // The trimmed views are copied into new strings, so the output does not point into the input
    // rules.
    out.push_back({std::string(vmID), std::string(contracts::TrimSpace(rule.NodeID))});
  }
  return out;
}

std::vector<std::string> normalizeExcludedIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  SeenFold seen;
  for (const std::string& id : ids) {
    const std::string_view trimmed = contracts::TrimSpace(id);
    if (trimmed.empty() || !seen.Add(trimmed)) {
      continue;
    }
    // The trimmed view is copied into an owned string.
    out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace

contracts::ProfileSettings normalizeSettings(contracts::ProfileSettings settings) {
  // A count of 0 or below becomes 1, and 25 becomes 10; values from 1 to 10 stay.
  settings.WindowsPerNode = std::clamp(settings.WindowsPerNode, kMinWindowsPerNode, kMaxWindowsPerNode);
  settings.CustomProcessNames = normalizeProcessNames(settings.CustomProcessNames);
  settings.VMRules = normalizeVMRules(settings.VMRules);
  if (contracts::IsBlank(settings.VMSubnet)) {
    settings.VMSubnet = std::string(kBlankSubnet);
  }
  settings.VMExcludedIDs = normalizeExcludedIDs(settings.VMExcludedIDs);
  return settings;
}

}  // namespace talvex::store::detail
