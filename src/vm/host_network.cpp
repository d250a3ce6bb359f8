// The host-only network, the gateway state and the one-click host set-up.
#include "vm/host_network.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "vm/detail/dhcp_options.hpp"
#include "vm/detail/dotted_ipv4.hpp"
#include "vm/detail/vmnet_adapters.hpp"
#include "vm/detail/vmnet_dhcp.hpp"
#include "vm/tools.hpp"

namespace talvex::vm {
namespace {

using detail::VMnetAdapter;

// Reported by both DetectGatewayStateFor and ConfigureGateway when no vmnetdhcp.conf path is
// found.
constexpr std::string_view kNoDhcpFile = "未找到 vmnetdhcp.conf（VMware 可能未安装）";

// A failed adapter listing reads as no adapters, so callers see a missing adapter rather than the
// listing's error.
std::vector<VMnetAdapter> adaptersOrNone(const System& system) {
  auto adapters = detail::vmnetAdapters(system);
  return adapters.ok() ? std::move(adapters.value()) : std::vector<VMnetAdapter>();
}

// Case-insensitive ASCII match on the whole name; the first adapter listed wins, and nullptr is
// returned when none matches.
const VMnetAdapter* adapterNamed(const std::vector<VMnetAdapter>& adapters, std::string_view name) {
  for (const VMnetAdapter& adapter : adapters) {
    if (contracts::EqualFoldASCII(adapter.Name, name)) return &adapter;
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& notes, std::string_view separator) {
  std::string text;
  for (const std::string& note : notes) {
    if (!text.empty()) text += separator;
    text += note;
  }
  return text;
}

// An integer from 1 to 254 written in decimal digits.
std::optional<int> thirdOctet(std::string_view text) {
  const auto value = detail::parseDottedIPv4(text, 1);
  // 0 and 255 fall outside the range, so interfaces on them are ignored by ChooseGatewayPrefix,
  // and a current prefix with such a third part starts the search at 170.
  if (!value || *value < 1 || *value > 254) return std::nullopt;
  return static_cast<int>(*value);
}

// Shown in notes in place of an empty value.
std::string orUnset(const std::string& value) { return value.empty() ? std::string("（未设置）") : value; }

// The adapter's whole name in netsh's list, which also shows disabled adapters.
bool adapterExists(const System& system, const std::vector<VMnetAdapter>& adapters, const std::string& name) {
  // The quick check against the interface list comes first. netsh runs only when the adapter is
  // not there, and only its output is searched, not its status.
  if (adapterNamed(adapters, name)) return true;
  const platform::ChildProcessResult listed =
      runTool(system, systemTool(system, "netsh.exe"), {"interface", "show", "interface"});
  return detail::netshListsAdapter(listed.output, name);
}

// At once, then every kAdapterUpPoll until kAdapterUpWait has passed; giving up is silent.
void waitForAdapter(const System& system, const std::string& name) {
  // With the 10000 ms wait and 300 ms poll, and if each look takes no time, looks fall near 0,
  // 300, … 10200 ms: about 35 in all.
  const auto deadline = system.now() + kAdapterUpWait;
  for (;;) {
    if (adapterNamed(adaptersOrNone(system), name)) return;
    if (system.now() >= deadline) return;
    system.sleep(kAdapterUpPoll);
  }
}

// ran tells ConfigureGateway that the adapter was touched, which, together with a DHCP edit,
// decides whether the DHCP service is restarted; the failure returns set it too.
struct Step {
  contracts::Status status;
  bool ran = false;  // the adapter was touched
};

// Enables the adapter when it is down and gives it the gateway address.
Step setStaticAddress(const System& system, const std::string& name, const std::string& gateway,
                      std::vector<std::string>& notes) {
  const std::vector<VMnetAdapter> adapters = adaptersOrNone(system);
  const VMnetAdapter* adapter = adapterNamed(adapters, name);
  // Already at the gateway address: nothing runs, the status is ok and ran is false.
  if (adapter && adapter->IP == gateway) return {};
  const std::string netsh = systemTool(system, "netsh.exe");
  // An adapter missing from the list is taken to be disabled, so it is enabled and waited for
  // before its address is set.
  if (!adapter) {
    const platform::ChildProcessResult enabled =
        runTool(system, netsh, {"interface", "set", "interface", "name=" + name, "admin=enabled"});
    if (!enabled.status.ok()) {
      const std::string why = contracts::Format("netsh 启用 %s 失败：%s", name, toolFailureText(enabled));
      return {contracts::Errorf("%s（请在网络连接里手动启用 %s 后重试）", why, name), true};
    }
    notes.push_back("已启用网卡 " + name + "。");
    // The address is set whether or not the adapter showed up in time.
    waitForAdapter(system, name);
  }
  const platform::ChildProcessResult set =
      runTool(system, netsh,
              {"interface", "ipv4", "set", "address", "name=" + name, "source=static", "addr=" + gateway,
               "mask=255.255.255.0"});
  if (!set.status.ok()) {
    return {contracts::Errorf("netsh 设置 %s 静态 IP %s 失败：%s", name, gateway, toolFailureText(set)), true};
  }
  notes.push_back("已把 " + name + " 设为静态 " + gateway + "。");
  return {{}, true};
}

// Every failure carries a fresh reading of the state, so the caller sees what the partial set-up
// left in place.
GatewayConfiguration failed(const System& system, std::string_view prefix, contracts::Error error) {
  return {DetectGatewayStateFor(system, prefix), std::move(error)};
}

}  // namespace

contracts::Result<HostOnlyNetwork> DetectHostOnlyNetwork(const System& system) {
  auto adapters = detail::vmnetAdapters(system);
  // The listing's error is passed on as is; netmap types are read only after the listing succeeds.
  if (!adapters.ok()) return adapters.error();
  return detail::detectHostOnlyNetwork(adapters.value(), detail::netmapTypes(system));
}

contracts::Result<HostOnlyNetwork> DetectHostOnlyNetwork() { return DetectHostOnlyNetwork(DefaultSystem()); }

GatewayPrefixChoice ChooseGatewayPrefix(const System& system, std::string_view currentPrefix, int vmnetID) {
  std::map<int, std::string> inUse;  // third octet → the first interface and address seen on it
  if (auto interfaces = system.listInterfaces(); interfaces.ok()) {
    for (const platform::NetworkInterface& interface : interfaces.value()) {
      // The VMnet's own adapter is skipped so its current address does not push the network off
      // its own /24.
      if (detail::vmnetNumber(interface.friendlyName) == vmnetID) continue;
      for (const std::string& address : interface.ipv4) {
        // Loopback and link-local addresses never block a /24.
        if (address.starts_with("127.") || address.starts_with("169.254.")) continue;
        const auto parts = contracts::Split(address, ".");
        // Only 192.168.x.y addresses take part, since no others can collide with the candidates.
        if (parts.size() < 3 || parts[0] != "192" || parts[1] != "168") continue;
        const auto octet = thirdOctet(parts[2]);
        const std::string description = interface.friendlyName + "（" + address + "）";
        if (octet) {
          // The first interface seen on a /24 is the one named in its skip note.
          inUse.try_emplace(*octet, description);
        }
      }
    }
  }
  int start = 170;
  // The search starts at the current prefix's third part, and lower numbers are never tried. A
  // start of 200 with 200 to 254 all in use falls back to 170 even if 170 is taken.
  if (const auto parts = contracts::Split(contracts::TrimSpace(currentPrefix), "."); parts.size() > 2) {
    start = thirdOctet(parts[2]).value_or(170);
  }
  GatewayPrefixChoice choice;
  for (int third = start; third <= 254; ++third) {
    const auto used = inUse.find(third);
    if (used == inUse.end()) {
      choice.prefix = contracts::Format("192.168.%d", third);
      return choice;
    }
    choice.notes.push_back(contracts::Format("192.168.%d", third) + ".0/24 已被 " + used->second + " 占用，跳过");
  }
  choice.prefix = "192.168.170";
  return choice;
}

GatewayPrefixChoice ChooseGatewayPrefix(std::string_view currentPrefix, int vmnetID) {
  return ChooseGatewayPrefix(DefaultSystem(), currentPrefix, vmnetID);
}

GatewayState DetectGatewayStateFor(const System& system, std::string_view prefix) {
  GatewayState state;
  // Stamped before any early return, so even a failed check carries its time.
  state.CheckedAt = system.wallNow();
  auto listed = detail::vmnetAdapters(system);
  if (!listed.ok()) {
    state.Err = listed.error().message();
    return state;
  }
  const std::vector<VMnetAdapter>& adapters = listed.value();
  auto network = detail::detectHostOnlyNetworkFor(adapters, detail::netmapTypes(system), prefix);
  if (!network.ok()) {
    state.Err = network.error().message();
    return state;
  }
  state.VMnetID = network.value().vmnetID;
  state.Subnet = network.value().prefix;
  state.HostIP = state.Subnet + ".1";
  bool adapterAtGateway = false;
  // Several adapters may share the VMnet number: the first one names AdapterName and gets the
  // address note, while any one at the gateway address counts.
  for (const VMnetAdapter& adapter : adapters) {
    if (adapter.ID != state.VMnetID) continue;
    if (state.AdapterName.empty()) {
      state.AdapterName = adapter.Name;
      if (adapter.IP != state.HostIP) {
        state.Notes.push_back("网卡地址为 " + adapter.IP + "，不是网关地址 " + state.HostIP + "（需一键配置修正）");
      }
    }
    adapterAtGateway = adapterAtGateway || adapter.IP == state.HostIP;
  }
  // Each early return below leaves Configured false, with the reason in Err.
  const std::string path = detail::vmxdhcpConfPath(system);
  if (path.empty()) {
    state.Err = std::string(kNoDhcpFile);
    return state;
  }
  const auto text = system.readFile(path);
  if (!text.ok()) {
    state.Err = text.error().message();
    return state;
  }
  const detail::DhcpGatewayValues values = detail::dhcpGatewayValues(text.value(), state.Subnet);
  state.DHCPRouters = values.routers;
  state.DHCPDNS = values.nameServers;
  // Only the first problem, in the order subnet block, routers, DNS, is noted.
  if (!values.found) {
    state.Notes.push_back("vmnetdhcp.conf 中未找到网段 " + state.Subnet + " 的 subnet 段");
  } else if (values.routers != state.HostIP) {
    state.Notes.push_back("DHCP 默认网关为 " + orUnset(values.routers) + "，应为 " + state.HostIP);
  } else if (values.nameServers != state.HostIP) {
    state.Notes.push_back("DHCP DNS 为 " + orUnset(values.nameServers) + "，应为 " + state.HostIP);
  }
  // Needs the adapter address and both DHCP options; a wrong DNS goes unnoted when routers are
  // also wrong, but it still keeps Configured false.
  state.Configured =
      adapterAtGateway && values.found && values.routers == state.HostIP && values.nameServers == state.HostIP;
  return state;
}

GatewayState DetectGatewayStateFor(std::string_view prefix) { return DetectGatewayStateFor(DefaultSystem(), prefix); }

GatewayConfiguration ConfigureGateway(const System& system, std::string_view prefix) {
  std::vector<std::string> notes;
  const std::map<int, std::string> types = detail::netmapTypes(system);
  // A failed adapter listing makes detection fail, which leads to the fallbacks below.
  const auto detected = detail::detectHostOnlyNetworkFor(adaptersOrNone(system), types, prefix);

  int vmnetID = detected.ok() ? detected.value().vmnetID : 0;
  if (vmnetID == 0) {
    // With no detected network, this takes the lowest-numbered VMnet typed "hostonly", since the
    // map is ordered by number, else VMnet1.
    const auto hostOnly = std::find_if(types.begin(), types.end(), [](const auto& type) { return type.second == "hostonly"; });
    vmnetID = hostOnly == types.end() ? 1 : hostOnly->first;
  }
  std::string subnet;
  if (detected.ok()) {
    subnet = detected.value().prefix;
  } else {
    // Only an undetected network picks a free /24, and only then are the skip notes kept.
    GatewayPrefixChoice choice = ChooseGatewayPrefix(system, prefix, vmnetID);
    subnet = std::move(choice.prefix);
    notes = std::move(choice.notes);
  }
  if (subnet.empty()) return failed(system, prefix, contracts::Error("无法确定网关网段"));

  // The adapter's name follows the VMnet number: 1 gives "VMware Network Adapter VMnet1".
  const std::string name = contracts::Format("VMware Network Adapter VMnet%d", vmnetID);
  if (!adapterExists(system, adaptersOrNone(system), name)) {
    return failed(system, prefix,
                  contracts::Errorf("未找到网卡「%s」：请确认已安装 VMware 并启用 host-only 网络（VMware → 编辑 → "
                                    "虚拟网络编辑器）",
                                    name));
  }
  // The subnet's gateway address as given by subnetGatewayIP for "x.y.z.0"; an empty result is
  // reported as an invalid subnet.
  const std::string gateway = detail::subnetGatewayIP(subnet + ".0");
  if (gateway.empty()) return failed(system, prefix, contracts::Errorf("网段无效：%q", subnet));

  // The adapter is set before the DHCP file is read, so a missing or unreadable file leaves the
  // adapter change in place.
  const Step adapterStep = setStaticAddress(system, name, gateway, notes);
  if (!adapterStep.status.ok()) return failed(system, prefix, adapterStep.status.error());

  const std::string path = detail::vmxdhcpConfPath(system);
  if (path.empty()) return failed(system, prefix, contracts::Error(std::string(kNoDhcpFile)));
  const auto text = system.readFile(path);
  if (!text.ok()) return failed(system, prefix, text.error());

  // found says the file has a subnet block holding the gateway; changed says the text differs and
  // must be written.
  const detail::DhcpGatewayEdit edit = detail::ensureDhcpGatewayOptions(text.value(), gateway);
  if (!edit.found) {
    return failed(system, prefix, contracts::Errorf("vmnetdhcp.conf 中没有包含 %s 的 subnet 段，无法写入 DHCP 网关", gateway));
  }
  if (edit.changed) {
    (void)detail::backupOnce(system, path);  // a convenience: the edit does not depend on it
    // The whole file is replaced with the edited text; a failure here stops before any DHCP
    // restart.
    if (contracts::Status written = system.replaceFile(path, edit.text); !written.ok()) {
      return failed(system, prefix, written.error());
    }
    notes.push_back("已把 DHCP 默认网关与 DNS 指向 " + edit.wanted + "。");
  }
  // The service is restarted only when the adapter or the file was touched, so a rerun with
  // nothing to change restarts nothing.
  if (edit.changed || adapterStep.ran) {
    if (contracts::Status restarted = detail::restartVMwareDHCP(system); !restarted.ok()) {
      notes.push_back("重启 VMware DHCP 服务失败：" + restarted.error().message() + "（虚拟机需手动重启后才会拿到新网关）");
    } else {
      notes.push_back("已重启 VMware DHCP 服务。");
    }
  }

  GatewayConfiguration result{DetectGatewayStateFor(system, prefix), {}};
  // This run's notes come first, then whatever the read-back still finds wrong.
  notes.insert(notes.end(), result.state.Notes.begin(), result.state.Notes.end());
  result.state.Notes = std::move(notes);
  // The status is ok only when the read-back finds the host fully configured; otherwise every note
  // is joined into the error.
  if (!result.state.Configured) {
    result.status = contracts::Errorf("网关配置未全部生效：%s", joined(result.state.Notes, "；"));
  }
  return result;
}

GatewayConfiguration ConfigureGateway(std::string_view prefix) { return ConfigureGateway(DefaultSystem(), prefix); }

}  // namespace talvex::vm
