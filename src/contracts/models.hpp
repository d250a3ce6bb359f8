// The records that TALVEX's packages exchange and that the state file stores.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/time.hpp"

namespace talvex::contracts {

enum class ProxyMode : std::int32_t {
  kSequential = 0,  // "模拟器顺序分配"
  kBinding = 1,     // "模拟器编号绑定"
  kCustom = 2,      // "自定义游戏进程"
  kVM = 3,          // "虚拟机代理模式"
};

// A node's UDP capability code: 0 untested, 1 or 2 as the node test found it.
using UdpCapability = std::int32_t;
// The virtualization product as the VM scan names it ("vmware", "virtualbox", "hyperv").
using VMProvider = std::string;

inline constexpr std::string_view kUnknownRegion = "未知地区";
inline constexpr std::string_view kUntestedHealth = "未验证";
inline constexpr std::string_view kShadowsocksProtocol = "shadowsocks";

// Assignment states, shared by the allocation engine, the control engine and the status page.
inline constexpr std::string_view kStateWaiting = "等待网络连接";
inline constexpr std::string_view kStateProxied = "已代理";
inline constexpr std::string_view kStateFailed = "代理连接失败";
inline constexpr std::string_view kStateBlockedPrefix = "已阻断：";

// One process across reuse of process IDs: the same ID with another creation time is another process.
struct ProcessIdentity {
  std::int32_t ProcessID = 0;
  // 100-ns ticks since 0001-01-01 00:00 UTC (a Windows file time + 504911232000000000); 0 when unknown.
  std::int64_t CreationTimeUtcTicks = 0;

  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

struct NodeRecord {
  std::string ID;                        // decimal text
  bool Enabled = false;
  std::string Host;
  std::int32_t Port = 0;
  std::string Username;                  // SOCKS5 only
  std::string Password;                  // stored protected by the state store, never in the clear
  std::string Region;
  std::optional<DateOnly> ExpiresOn;
  std::string SimulatorNumbers;          // digits joined by "-"
  std::string MacAddress;                // six upper-case hex pairs joined by "-"
  std::optional<std::int32_t> LastLatencyMs;
  std::string LastHealth;
  std::string StatusShort;               // derived, not stored
  std::string StatusDetail;              // derived, not stored
  std::string Protocol;                  // "shadowsocks", or empty for SOCKS5
  std::string Method;                    // Shadowsocks AEAD method
  UdpCapability UdpCapable = 0;
  std::optional<Time> LastCheckedAt;

  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

struct AssignmentSnapshot {
  ProcessIdentity Process;
  std::int32_t ParentProcessID = 0;
  std::string ProcessName;               // for a VM row: the VM's name
  std::string NodeID;                    // empty for a blocked process
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  std::string State;
  std::int64_t DetectionLatencyMs = 0;
  std::string VMKey;
  // The parent roll-up; filled only on the copies the engine's snapshot returns.
  std::int32_t ChildProcessCount = 0;
  std::string AggregatedState;
  std::int64_t AggregatedBytesSent = 0;
  std::int64_t AggregatedBytesReceived = 0;

  friend bool operator==(const AssignmentSnapshot&, const AssignmentSnapshot&) = default;
};

struct VMRule {
  std::string VMID;    // compared trimmed and case-insensitively
  std::string NodeID;  // empty for no node

  friend bool operator==(const VMRule&, const VMRule&) = default;
};

struct VMNetworkResult {
  bool OK = false;
  std::string Message;
  Time ConfiguredAt;

  friend bool operator==(const VMNetworkResult&, const VMNetworkResult&) = default;
};

struct WindowPlacement {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::string Monitor;
  bool Maximized = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

struct ProfileSettings {
  ProxyMode Mode = ProxyMode::kSequential;
  std::int32_t WindowsPerNode = 0;       // used clamped to 1..10
  bool BlockLocalIP = false;
  bool StartUIWithWindows = false;
  std::vector<std::string> CustomProcessNames;
  std::optional<std::vector<std::string>> BindingProcessNames;  // none is written as null
  bool IsActive = false;
  bool SubprocessIndependentIP = false;
  bool RemoteDNS = false;
  std::vector<VMRule> VMRules;
  std::string VMSubnet;
  bool VMGatewayEnabled = false;
  std::vector<std::string> VMExcludedIDs;
  std::optional<std::map<std::string, VMNetworkResult>> VMNetworkResults;  // none is written as null
  bool VirtualHardwareDisabled = false;
  std::optional<contracts::WindowPlacement> WindowPlacement;

  friend bool operator==(const ProfileSettings&, const ProfileSettings&) = default;
};

struct VMInstance {
  std::string ID;          // the VM key
  std::string Name;
  VMProvider Provider;
  std::string Status;      // "运行中" means running
  std::string VmxPath;
  std::string LanIP;
  std::string Mac;
  std::string NodeID;
  bool NetworkOK = false;
  std::string NetworkMessage;

  friend bool operator==(const VMInstance&, const VMInstance&) = default;
};

struct VMStatusEntry {
  std::string ID;
  std::string Name;
  std::string Provider;
  bool Online = false;
  std::int32_t Pid = 0;
  std::string NodeID;
  std::string NodeIP;
  std::string LanIP;
  std::int64_t BytesSent = 0;
  std::int64_t BytesReceived = 0;
  std::int32_t ProcessCount = 0;
  std::string State;
  bool GatewayIntercepted = false;
  std::int64_t UpBytes = 0;
  std::int64_t DownBytes = 0;
  std::int32_t ActiveConnections = 0;
  std::string VmxPath;
  std::string Mac;
  bool NetworkOK = false;
  std::string NetworkMessage;

  friend bool operator==(const VMStatusEntry&, const VMStatusEntry&) = default;
};

struct NodeJobProgress {
  bool Active = false;
  std::string Kind;         // "test"
  std::int32_t Total = 0;
  std::int32_t Completed = 0;
  std::int32_t Succeeded = 0;
  std::int32_t Failed = 0;
  std::int32_t Skipped = 0;
  std::string Stage;
  std::int32_t StageDone = 0;
  std::int32_t StageTotal = 0;
  std::int64_t ElapsedMs = 0;
  std::int64_t AvgMs = 0;
  std::int64_t EtaMs = 0;
  bool Cancelled = false;
  std::string Message;
  std::int64_t RegionMs = 0;
  std::int64_t ProbeMs = 0;
  std::int64_t SaveMs = 0;

  friend bool operator==(const NodeJobProgress&, const NodeJobProgress&) = default;
};

// Enabled, region "未知地区", health "未验证", everything else empty.
NodeRecord NewNodeRecord();
// The default profile: mode 3, one window per node, block local IP, remote DNS and the VM gateway on,
// VM subnet "192.168.170"; binding names and VM network results absent; all else off or empty.
ProfileSettings NewProfileSettings();

bool IsShadowsocksProtocol(std::string_view protocol, std::string_view method);
// "shadowsocks" when IsShadowsocksProtocol holds, else "" (SOCKS5).
std::string CanonicalNodeProtocol(std::string_view protocol, std::string_view method);

}  // namespace talvex::contracts

template <>
struct std::hash<talvex::contracts::ProcessIdentity> {
  std::size_t operator()(const talvex::contracts::ProcessIdentity& id) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(id.CreationTimeUtcTicks) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ static_cast<std::uint32_t>(id.ProcessID));
  }
};
