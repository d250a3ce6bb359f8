// The state file's layout, key by key.
#include "store/detail/state_encoder.hpp"

#include "contracts/dateonly.hpp"
#include "store/detail/json_writer.hpp"

namespace talvex::store::detail {

namespace {

using contracts::ProfileSettings;

// A node object is about 400 bytes plus its texts; reserving avoids regrowing a multi-megabyte
// buffer for large node lists.
constexpr std::size_t kBytesPerNode = 512;
// A fixed allowance for the top-level keys and settings. Reserve only sizes the buffer, and the
// output is the same without it.
constexpr std::size_t kBytesForSettings = 2048;

// Keys are written in a fixed order. expiresOn and lastLatencyMs are written as null when absent,
// while lastCheckedAt is left out entirely. The decoder reads both forms back as absent.
void writeNode(JsonWriter& w, const PersistedNode& node) {
  w.BeginObject();
  w.Key("id");
  w.String(node.ID);
  w.Key("enabled");
  w.Bool(node.Enabled);
  w.Key("host");
  w.String(node.Host);
  w.Key("port");
  w.Int(node.Port);
  w.Key("username");
  w.String(node.Username);
  w.Key("passwordEnc");
  w.String(node.PasswordEnc);
  w.Key("region");
  w.String(node.Region);
  w.Key("expiresOn");
  if (node.ExpiresOn) {
    // contracts::String gives the text that the decoder's ParseDateOnly reads back.
    w.String(contracts::String(*node.ExpiresOn));
  } else {
    w.Null();
  }
  w.Key("simulatorNumbers");
  w.String(node.SimulatorNumbers);
  w.Key("macAddress");
  w.String(node.MacAddress);
  w.Key("lastLatencyMs");
  if (node.LastLatencyMs) {
    w.Int(*node.LastLatencyMs);
  } else {
    w.Null();
  }
  w.Key("lastHealth");
  w.String(node.LastHealth);
  w.Key("protocol");
  w.String(node.Protocol);
  w.Key("method");
  w.String(node.Method);
  w.Key("udpCapable");
  w.Int(node.UdpCapable);
  // Leaving the key out has the same effect as null, because the decoder resets an optional only
  // on null and starts from a zero state.
  if (node.LastCheckedAt) {
    w.Key("lastCheckedAt");
    w.String(contracts::FormatRFC3339(*node.LastCheckedAt));
  }
  w.EndObject();
}

void writeStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const std::string& text : list) {
    w.String(text);
  }
  w.EndArray();
}

void writeVMRules(JsonWriter& w, const std::vector<contracts::VMRule>& rules) {
  w.BeginArray();
  for (const contracts::VMRule& rule : rules) {
    w.BeginObject();
    w.Key("vmId");
    w.String(rule.VMID);
    w.Key("nodeId");
    w.String(rule.NodeID);
    w.EndObject();
  }
  w.EndArray();
}

// std::map orders its keys by bytes, which is the file's ascending key order.
void writeNetworkResults(JsonWriter& w, const std::map<std::string, contracts::VMNetworkResult>& results) {
  w.BeginObject();
  for (const auto& [vmID, result] : results) {
    w.Key(vmID);
    w.BeginObject();
    w.Key("ok");
    w.Bool(result.OK);
    w.Key("message");
    w.String(result.Message);
    w.Key("configuredAt");
    // configuredAt is always written, even for a zero time, because the decoder reads it with
    // Time, where a null would be ignored.
    w.String(contracts::FormatRFC3339(result.ConfiguredAt));
    w.EndObject();
  }
  w.EndObject();
}

void writePlacement(JsonWriter& w, const contracts::WindowPlacement& placement) {
  w.BeginObject();
  w.Key("x");
  w.Int(placement.X);
  w.Key("y");
  w.Int(placement.Y);
  w.Key("width");
  w.Int(placement.Width);
  w.Key("height");
  w.Int(placement.Height);
  // monitor and maximized are left out at their zero values. The decoder then keeps them at zero,
  // so reading the file back gives the same placement.
  if (!placement.Monitor.empty()) {
    w.Key("monitor");
    w.String(placement.Monitor);
  }
  if (placement.Maximized) {
    w.Key("maximized");
    w.Bool(true);
  }
  w.EndObject();
}

void writeSettings(JsonWriter& w, const ProfileSettings& s) {
  w.BeginObject();
  w.Key("mode");
  // The mode is written as its raw integer, which the decoder reads back without checking it.
  w.Int(static_cast<std::int32_t>(s.Mode));
  w.Key("windowsPerNode");
  w.Int(s.WindowsPerNode);
  w.Key("blockLocalIp");
  w.Bool(s.BlockLocalIP);
  w.Key("startUiWithWindows");
  w.Bool(s.StartUIWithWindows);
  w.Key("customProcessNames");
  writeStrings(w, s.CustomProcessNames);
  w.Key("bindingProcessNames");
  // Null and [] are kept apart, matching the decoder's OptionalStrings.
  if (s.BindingProcessNames) {
    writeStrings(w, *s.BindingProcessNames);
  } else {
    w.Null();
  }
  w.Key("isActive");
  w.Bool(s.IsActive);
  w.Key("subprocessIndependentIp");
  w.Bool(s.SubprocessIndependentIP);
  w.Key("remoteDns");
  w.Bool(s.RemoteDNS);
  w.Key("vmRules");
  writeVMRules(w, s.VMRules);
  w.Key("vmSubnet");
  w.String(s.VMSubnet);
  w.Key("vmGatewayEnabled");
  w.Bool(s.VMGatewayEnabled);
  w.Key("vmExcludedIds");
  writeStrings(w, s.VMExcludedIDs);
  w.Key("vmNetworkResults");
  if (s.VMNetworkResults) {
    writeNetworkResults(w, *s.VMNetworkResults);
  } else {
    w.Null();
  }
  w.Key("virtualHardwareDisabled");
  w.Bool(s.VirtualHardwareDisabled);
  // With no placement the key is left out. The decoder then keeps it absent, because it decodes
  // into a zero state.
  if (s.WindowPlacement) {
    w.Key("windowPlacement");
    writePlacement(w, *s.WindowPlacement);
  }
  w.EndObject();
}

}  // namespace

std::string encodeState(const PersistedState& state) {
  JsonWriter w;
  // An estimate only. For example, 100 nodes reserve 2048 + 100 × 512 = 53,248 bytes, and a longer
  // output simply grows the buffer.
  w.Reserve(kBytesForSettings + state.Nodes.size() * kBytesPerNode);
  w.BeginObject();
  w.Key("version");
  w.Int(state.Version);
  w.Key("savedAt");
  w.String(state.SavedAt);
  w.Key("nodes");
  w.BeginArray();
  for (const PersistedNode& node : state.Nodes) {
    writeNode(w, node);
  }
  w.EndArray();
  w.Key("settings");
  writeSettings(w, state.Settings);
  w.EndObject();
  // Take hands over the finished text.
  return w.Take();
}

}  // namespace talvex::store::detail
