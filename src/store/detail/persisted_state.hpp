// The stored form of the state file: what encodeState writes and decodeState reads, field for
// field in the file's key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "contracts/time.hpp"

namespace talvex::store::detail {

// A node as stored: the password protected, the derived status texts left out.
struct PersistedNode {
  std::string ID;
  bool Enabled = false;
  std::string Host;
  std::int32_t Port = 0;
  std::string Username;
  std::string PasswordEnc;  // "" for an empty password
  std::string Region;
  std::optional<contracts::DateOnly> ExpiresOn;
  std::string SimulatorNumbers;
  std::string MacAddress;
  std::optional<std::int32_t> LastLatencyMs;
  std::string LastHealth;
  std::string Protocol;
  std::string Method;
  std::int32_t UdpCapable = 0;
  std::optional<contracts::Time> LastCheckedAt;  // the key is left out when absent

  friend bool operator==(const PersistedNode&, const PersistedNode&) = default;
};

struct PersistedState {
  std::int32_t Version = 0;  // 1 when written; not looked at when read
  std::string SavedAt;       // RFC 3339, local time of the write
  std::vector<PersistedNode> Nodes;
  contracts::ProfileSettings Settings;

  friend bool operator==(const PersistedState&, const PersistedState&) = default;
};

}  // namespace talvex::store::detail
