// Get-VM's answer, parsed and cached.
#include "vm/detail/hyperv_scan.hpp"

#include "contracts/text.hpp"
#include "vm/tools.hpp"

namespace talvex::vm::detail {

// The command prints Name, State and Id joined by "|", one VM per line, which is the only shape
// parseHyperVList accepts. -NoProfile and -NonInteractive keep profile output and prompts out of
// that text.
std::vector<std::string> hyperVQueryArguments() {
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
          "Get-VM | ForEach-Object { $_.Name + \"|\" + $_.State + \"|\" + $_.Id }"};
}

std::vector<Instance> parseHyperVList(std::string_view output) {
  std::vector<Instance> vms;
  for (std::string_view line : contracts::Split(output, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = contracts::TrimSpace(line);
    if (line.empty()) continue;
    const std::vector<std::string_view> parts = contracts::Split(line, "|");
    if (parts.size() != 3) continue;
    Instance vm;
    vm.Name = std::string(contracts::TrimSpace(parts[0]));
    // The Id is lower-cased and stripped of braces, so "{AB-12}" and "ab-12" give the same key.
    vm.ID = contracts::ToLowerASCII(contracts::TrimChars(contracts::TrimSpace(parts[2]), "{}"));
    if (vm.Name.empty() || vm.ID.empty()) continue;
    // Any other state, such as Off or Saved, counts as stopped.
    vm.Running = contracts::EqualFoldASCII(contracts::TrimSpace(parts[1]), "Running");
    vm.Provider = "hyperv";
    vms.push_back(std::move(vm));
  }
  return vms;
}

std::vector<Instance> HyperVCache::Scan(const System& system, bool allowCache,
                                        std::chrono::steady_clock::duration life) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::chrono::steady_clock::time_point now = system.now();
  // The age is measured from when the previous query began. With allowCache false, the query
  // always runs.
  if (allowCache && stored_ && now - queriedAt_ < life) return list_;
  // queriedAt_ and stored_ are set even when Hyper-V is absent or PowerShell fails, so an empty
  // answer is cached too.
  queriedAt_ = now;
  list_.clear();
  if (system.hyperVPresent()) {
    const platform::ChildProcessResult run = runTool(system, system.powershellPath, hyperVQueryArguments());
    if (run.status.ok()) list_ = parseHyperVList(run.output);
  }
  stored_ = true;
  return list_;
}

}  // namespace talvex::vm::detail
