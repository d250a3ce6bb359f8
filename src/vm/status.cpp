// VM host processes and the VM status rows.
#include "vm/status.hpp"

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"

namespace talvex::vm {
namespace {

// Rows count as online only when the VM's Status equals this text exactly. Any other status, empty
// included, gives kStateStopped.
constexpr std::string_view kOnline = "运行中";
constexpr std::string_view kStateStopped = "已停止";
constexpr std::string_view kStateNoNode = "未分配节点";
constexpr std::string_view kStateNoGateway = "网关未配置";
constexpr std::string_view kStateProxied = "已代理";
constexpr std::string_view kStateConnected = "已连接";
constexpr std::string_view kStateGatewayNotReady = "网关未就绪";
constexpr std::string_view kMessageOK = "成功";
constexpr std::string_view kMessageOKWithSummary = "成功；";
constexpr std::string_view kMessageFailed = "失败";
constexpr std::string_view kMessageFailedBecause = "失败：";
constexpr std::string_view kProbeNotPassed = "探针未通过";

// A missing key gives an empty string, so a VM with no LAN plan entry or no rule gets an empty
// LanIP or NodeID. An empty NodeID then selects kStateNoNode for an online VM.
std::string lookup(const std::map<std::string, std::string>& table, const std::string& key) {
  const auto found = table.find(key);
  return found == table.end() ? std::string() : found->second;
}

// Sets the default message for every row. If the gateway is not configured it is kMessageFailed.
// If it is configured with an empty summary it is kMessageOK. Otherwise it is
// kMessageOKWithSummary followed by the summary. The not-ready branch of BuildStatus later
// replaces it.
std::string networkMessage(const GatewayVerdict& gateway) {
  if (!gateway.configured) return std::string(kMessageFailed);
  if (gateway.probeSummary.empty()) return std::string(kMessageOK);
  return std::string(kMessageOKWithSummary) + gateway.probeSummary;
}

}  // namespace

// A linear scan that keeps the processes' order. It skips processes that are not VM hosts, and
// those whose command line yields no key.
std::int32_t PidFor(const contracts::VMInstance& vm, std::span<const core::ProcessSnapshot> processes) {
  for (const core::ProcessSnapshot& process : processes) {
    if (!core::IsVMHostProcess(process.ProcessName)) continue;
    const std::string key = core::VMInstanceKeyForProcess(process.CommandLine);
    // Skipping empty keys stops a VM whose ID is empty from matching a process whose key could not
    // be read.
    if (key.empty()) continue;
    // A VirtualBox VM started by name ("--startvm MyVM") gives its name as the key.
    if (key == vm.ID || (vm.Provider == "virtualbox" && contracts::EqualFoldASCII(key, vm.Name))) {
      return process.ProcessID;
    }
  }
  return 0;
}

std::vector<contracts::VMStatusEntry> BuildStatus(std::span<const contracts::VMInstance> vms,
                                                  std::span<const core::ProcessSnapshot> processes,
                                                  std::span<const contracts::VMRule> rules,
                                                  const std::map<std::string, std::string>& lanPlan,
                                                  const GatewayVerdict& gateway) {
  // Node IDs are looked up with the VM's ID lowercased. The LAN plan is looked up with the ID
  // exactly as given.
  const std::map<std::string, std::string> nodes = core::VMRuleTable(rules);
  std::vector<contracts::VMStatusEntry> rows;
  rows.reserve(vms.size());
  for (const contracts::VMInstance& vm : vms) {
    contracts::VMStatusEntry row;
    row.ID = vm.ID;
    row.Name = vm.Name;
    row.Provider = vm.Provider;
    row.VmxPath = vm.VmxPath;
    row.Mac = vm.Mac;
    row.LanIP = lookup(lanPlan, vm.ID);
    row.NodeID = lookup(nodes, contracts::ToLowerASCII(vm.ID));
    row.Online = vm.Status == kOnline;
    // NetworkOK and NetworkMessage come from the gateway for every row, stopped rows included.
    // Only the not-ready branch below overrides them.
    row.NetworkOK = gateway.configured;
    row.NetworkMessage = networkMessage(gateway);
    // PidFor runs only for online VMs, so a stopped row keeps its default Pid.
    if (!row.Online) {
      row.State = kStateStopped;
    } else {
      row.Pid = PidFor(vm, processes);
      // The checks run in a fixed order: node, then gateway configuration, then readiness. For
      // example, an online VM with no node shows kStateNoNode even when the gateway is not
      // configured.
      if (row.NodeID.empty()) {
        row.State = kStateNoNode;
      } else if (!gateway.configured) {
        row.State = kStateNoGateway;
      } else if (gateway.ready && (gateway.probeReady || gateway.forwardingSeen)) {
        row.State = kStateProxied;
        row.GatewayIntercepted = true;
      } else if (gateway.ready) {
        row.State = kStateConnected;
      } else {
        row.State = kStateGatewayNotReady;
        row.NetworkOK = false;
        // The failure message carries the probe's own detail. If that detail is blank it carries
        // kProbeNotPassed instead.
        const bool blank = contracts::IsBlank(gateway.probeDetail);
        row.NetworkMessage = std::string(kMessageFailedBecause) + (blank ? std::string(kProbeNotPassed) : gateway.probeDetail);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Counts rules whose NodeID is empty after trimming. For example, NodeIDs "n1", "" and "  " give
// 2.
std::size_t CountMissingNodes(std::span<const contracts::VMRule> rules) {
  std::size_t missing = 0;
  for (const contracts::VMRule& rule : rules) missing += contracts::TrimSpace(rule.NodeID).empty() ? 1 : 0;
  return missing;
}

}  // namespace talvex::vm
