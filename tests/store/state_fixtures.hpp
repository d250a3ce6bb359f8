// The state every format test of the store uses: two nodes (one with every optional field set, one
// with none) and settings with every field away from its zero value, with its exact file text.
#pragma once

#include <string>
#include <string_view>

#include "contracts/models.hpp"
#include "contracts/time.hpp"

namespace talvex::store::testing {

// 2024-05-01T08:30:00.25+08:00
inline contracts::Time CheckedAt() { return {1714523400250000000, 8 * 3600}; }
// 2024-05-02T10:00:00Z
inline contracts::Time ConfiguredAt() { return {1714644000LL * 1000000000LL, 0}; }
// 2024-05-03T12:00:00.5+08:00, the moment of the save
inline contracts::Time SavedAt() { return {1714708800500000000, 8 * 3600}; }

// The stand-in protection of the format tests: readable, so the expected text shows which
// password went where.
inline std::string FakeProtect(std::string_view password) { return "enc:" + std::string(password); }

// Sets every optional member of the node but leaves Protocol and Method unset, so the expected
// text shows both how each optional is written and the empty strings ("protocol": "", "method":
// "") written for unset text.
inline contracts::NodeRecord FullNode() {
  contracts::NodeRecord n;
  n.ID = "1";
  n.Enabled = true;
  n.Host = "1.2.3.4";
  n.Port = 1080;
  n.Username = "user";
  n.Password = "pw";
  n.Region = "香港";
  // A leap day, so reading kFullStateFile back also checks that a valid February 29 is accepted;
  // it is written as a plain year-month-day string.
  n.ExpiresOn = contracts::DateOnly{2024, 2, 29};
  n.SimulatorNumbers = "1-2";
  n.MacAddress = "00-11-22-33-44-55";
  n.LastLatencyMs = 120;
  n.LastHealth = "正常 <ok> & \"done\"";
  n.UdpCapable = 1;
  // Carries a fractional second and a non-UTC offset, and the expected text keeps both as given
  // (.25 and +08:00) rather than converting to UTC.
  n.LastCheckedAt = CheckedAt();
  return n;
}

// Sets only what is required plus Protocol and Method, so the expected text shows each absent
// optional: expiresOn and lastLatencyMs as null, lastCheckedAt left out, Enabled as false and an
// empty password as an empty passwordEnc.
inline contracts::NodeRecord BareNode() {
  contracts::NodeRecord n;
  n.ID = "2";
  n.Host = "ss.example";
  n.Port = 8388;
  n.Region = "未知地区";
  n.LastHealth = "未验证";
  n.Protocol = "shadowsocks";
  n.Method = "aes-128-gcm";
  return n;
}

inline contracts::ProfileSettings FullSettings() {
  contracts::ProfileSettings s;
  // kBinding is written as "mode": 1.
  s.Mode = contracts::ProxyMode::kBinding;
  s.WindowsPerNode = 2;
  s.BlockLocalIP = false;
  s.StartUIWithWindows = true;
  s.CustomProcessNames = {"Game.exe"};
  // BindingProcessNames is optional; set here it is written as an array, while kDefaultStateFile
  // shows the unset default written as null.
  s.BindingProcessNames = std::vector<std::string>{"a.exe", "b.exe"};
  s.IsActive = true;
  s.SubprocessIndependentIP = true;
  s.RemoteDNS = false;
  // The second rule's empty node id is written as an empty string rather than being dropped.
  s.VMRules = {{"vm1", "1"}, {"vm2", ""}};
  s.VMSubnet = "192.168.170";
  s.VMGatewayEnabled = false;
  s.VMExcludedIDs = {"x"};
  s.VMNetworkResults = std::map<std::string, contracts::VMNetworkResult>{
      {"b", {false, "失败\u2028第二行", ConfiguredAt()}},
      {"a", {true, "", ConfiguredAt()}},
  };
  s.VirtualHardwareDisabled = true;
  // The raw string holds two backslashes, a dot, then one backslash; JSON doubles each, giving the
  // four and two backslashes of the expected "monitor" value.
  s.WindowPlacement = contracts::WindowPlacement{1, -2, 800, 600, R"(\\.\DISPLAY1)", true};
  return s;
}

// The file for {FullNode, BareNode} and FullSettings, saved at SavedAt with FakeProtect.
inline constexpr std::string_view kFullStateFile = R"json({
  "version": 1,
  "savedAt": "2024-05-03T12:00:00.5+08:00",
  "nodes": [
    {
      "id": "1",
      "enabled": true,
      "host": "1.2.3.4",
      "port": 1080,
      "username": "user",
      "passwordEnc": "enc:pw",
      "region": "香港",
      "expiresOn": "2024-02-29",
      "simulatorNumbers": "1-2",
      "macAddress": "00-11-22-33-44-55",
      "lastLatencyMs": 120,
      "lastHealth": "正常 \u003cok\u003e \u0026 \"done\"",
      "protocol": "",
      "method": "",
      "udpCapable": 1,
      "lastCheckedAt": "2024-05-01T08:30:00.25+08:00"
    },
    {
      "id": "2",
      "enabled": false,
      "host": "ss.example",
      "port": 8388,
      "username": "",
      "passwordEnc": "",
      "region": "未知地区",
      "expiresOn": null,
      "simulatorNumbers": "",
      "macAddress": "",
      "lastLatencyMs": null,
      "lastHealth": "未验证",
      "protocol": "shadowsocks",
      "method": "aes-128-gcm",
      "udpCapable": 0
    }
  ],
  "settings": {
    "mode": 1,
    "windowsPerNode": 2,
    "blockLocalIp": false,
    "startUiWithWindows": true,
    "customProcessNames": [
      "Game.exe"
    ],
    "bindingProcessNames": [
      "a.exe",
      "b.exe"
    ],
    "isActive": true,
    "subprocessIndependentIp": true,
    "remoteDns": false,
    "vmRules": [
      {
        "vmId": "vm1",
        "nodeId": "1"
      },
      {
        "vmId": "vm2",
        "nodeId": ""
      }
    ],
    "vmSubnet": "192.168.170",
    "vmGatewayEnabled": false,
    "vmExcludedIds": [
      "x"
    ],
    "vmNetworkResults": {
      "a": {
        "ok": true,
        "message": "",
        "configuredAt": "2024-05-02T10:00:00Z"
      },
      "b": {
        "ok": false,
        "message": "失败\u2028第二行",
        "configuredAt": "2024-05-02T10:00:00Z"
      }
    },
    "virtualHardwareDisabled": true,
    "windowPlacement": {
      "x": 1,
      "y": -2,
      "width": 800,
      "height": 600,
      "monitor": "\\\\.\\DISPLAY1",
      "maximized": true
    }
  }
})json";

// The file of the default profile without nodes, saved at SavedAt.
inline constexpr std::string_view kDefaultStateFile = R"json({
  "version": 1,
  "savedAt": "2024-05-03T12:00:00.5+08:00",
  "nodes": [],
  "settings": {
    "mode": 3,
    "windowsPerNode": 1,
    "blockLocalIp": true,
    "startUiWithWindows": false,
    "customProcessNames": [],
    "bindingProcessNames": null,
    "isActive": false,
    "subprocessIndependentIp": false,
    "remoteDns": true,
    "vmRules": [],
    "vmSubnet": "192.168.170",
    "vmGatewayEnabled": true,
    "vmExcludedIds": [],
    "vmNetworkResults": null,
    "virtualHardwareDisabled": false
  }
})json";

}  // namespace talvex::store::testing
