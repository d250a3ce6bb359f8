// The legacy tables as the earlier version wrote them, turned into nodes and a profile.
#include "store/detail/legacy_database.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "platform/credential.hpp"
#include "store/detail/normalize_settings.hpp"
#include "store/detail/sqlite_fields.hpp"
#include "store/detail/state_decoder.hpp"

namespace talvex::store::detail {

namespace {

using contracts::NodeRecord;
using contracts::ProfileSettings;

// Column positions of the legacy "nodes" table; its column names were never relied on.
enum NodeColumn : std::size_t {
  kID = 0,
  kEnabled = 1,
  kHost = 2,
  kPort = 3,
  kUsername = 4,
  kPassword = 5,
  kRegion = 6,
  kExpiresOn = 7,
  kSimulatorNumbers = 8,
  kMacAddress = 9,
  kLastLatencyMs = 10,
  kLastHealth = 11,
  kProtocol = 12,
  kMethod = 13,
  kUdpCapable = 14,
};

// The one legacy profile row has this integer in its first column.
constexpr std::int64_t kProfileRowKey = 1;
// A profile text without this quoted key predates the setting, which was on then.
constexpr std::string_view kRemoteDnsKey = "\"remoteDns\"";

// An integer of the file narrowed to a 32-bit field, saturating rather than wrapping, so a damaged
// value stays out of range instead of turning into a plausible one.
std::int32_t narrow(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string text(const SQLiteRow& row, std::size_t column) { return stringValue(field(row, column)); }

std::int64_t integer(const SQLiteRow& row, std::size_t column) { return intValue(field(row, column)).value_or(0); }

NodeRecord nodeFromRow(const SQLiteRow& row) {
  NodeRecord node = contracts::NewNodeRecord();
  node.ID = text(row, kID);
  node.Enabled = integer(row, kEnabled) != 0;
  node.Host = text(row, kHost);
  node.Port = narrow(integer(row, kPort));
  node.Username = text(row, kUsername);
  node.Password = decryptPassword(text(row, kPassword));
  if (std::string region = text(row, kRegion); !region.empty()) {
    node.Region = std::move(region);
  }
  if (auto date = contracts::ParseDateOnly(text(row, kExpiresOn)); date.ok()) {
    node.ExpiresOn = *date;
  }
  node.SimulatorNumbers = text(row, kSimulatorNumbers);
  node.MacAddress = text(row, kMacAddress);
  // The earlier version wrote -1 for "never measured"; a missing value was read as 0 ms.
  if (const std::int64_t latency = integer(row, kLastLatencyMs); latency >= 0) {
    node.LastLatencyMs = narrow(latency);
  }
  if (std::string health = text(row, kLastHealth); !health.empty()) {
    node.LastHealth = std::move(health);
  }
  node.Method = text(row, kMethod);
  node.Protocol = contracts::CanonicalNodeProtocol(text(row, kProtocol), node.Method);
  node.UdpCapable = narrow(integer(row, kUdpCapable));
  return node;
}

std::vector<NodeRecord> legacyNodes(const SQLiteDB& db) {
  std::vector<NodeRecord> nodes;
  auto rows = db.tableRows("nodes");
  if (!rows.ok()) {
    return nodes;
  }
  nodes.reserve(rows->size());
  for (const SQLiteRow& row : *rows) {
    nodes.push_back(nodeFromRow(row));
  }
  return nodes;
}

// The profile as the legacy "profile" table holds it, before normalisation.
ProfileSettings legacyProfile(const SQLiteDB& db) {
  ProfileSettings settings = contracts::NewProfileSettings();
  auto rows = db.tableRows("profile");
  if (!rows.ok()) {
    return settings;
  }
  for (const SQLiteRow& row : *rows) {
    const std::string json = text(row, 1);
    if (intValue(field(row, 0)) != kProfileRowKey || json.empty()) {
      continue;
    }
    // Read into zero values: keys the text lacks are off or empty, not at their defaults.
    auto read = decodeSettings(json);
    if (!read.ok()) {
      continue;
    }
    if (json.find(kRemoteDnsKey) == std::string::npos) {
      read->RemoteDNS = true;
    }
    settings = *std::move(read);
  }
  return settings;
}

}  // namespace

std::string decryptPassword(std::string_view stored) {
  if (stored.empty()) {
    return {};
  }
  auto password = platform::UnprotectCredential(stored);
  if (password.ok()) {
    return *std::move(password);
  }
  // Not Base64, or Base64 that this machine's data-protection API does not open: the earlier
  // version kept some passwords in plain text, and a plain password may well read as Base64.
  return std::string(stored);
}

State migrateFromSQLite(const SQLiteDB& db) {
  State state;
  state.Nodes = legacyNodes(db);
  state.Settings = normalizeSettings(legacyProfile(db));
  return state;
}

contracts::Result<State> migrateFromDB(std::string_view path) {
  auto db = openSQLite(path);
  if (!db.ok()) {
    return std::move(db).error();
  }
  return migrateFromSQLite(*db);
}

}  // namespace talvex::store::detail
