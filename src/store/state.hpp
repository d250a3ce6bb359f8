// State: everything the store keeps across runs, as handed out by Store::Snapshot.
#pragma once

#include <string>
#include <vector>

#include "contracts/models.hpp"

namespace talvex::store {

struct State {
  std::vector<contracts::NodeRecord> Nodes;  // passwords in plain text
  contracts::ProfileSettings Settings;
  bool Migrated = false;       // this state came from the legacy database in this run
  std::string MigrationNote;   // "已从 3.3 旧库迁移：" + the database path, else empty

  friend bool operator==(const State&, const State&) = default;
};

}  // namespace talvex::store
