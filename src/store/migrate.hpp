// MigrateLegacy: the one-time take-over of an earlier version's database when there is no state
// file yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/state.hpp"

namespace talvex::store {

// Names a legacy database to try before the standard locations.
inline constexpr std::string_view kLegacyDatabaseVariable = "TALVEX_LEGACY_DB";
// Followed by the database's path in State::MigrationNote.
inline constexpr std::string_view kMigrationNotePrefix = "已从 3.3 旧库迁移：";

// The state of the first legacy database that reads, from the locations of legacyCandidates, with
// Migrated set and the note naming its path; nothing when no location holds a readable database.
// Never fails: a location that is missing, a folder, empty or not a readable database is passed
// over. Reads only; the caller (the store's Open, as its StoreOptions::migrateLegacy) writes the
// state file.
std::optional<State> MigrateLegacy();

// Where a legacy database may be, in the order they are tried: the path in TALVEX_LEGACY_DB, then
// "TALVEX2\talvex.db" under ProgramData, LOCALAPPDATA and APPDATA. Each variable is trimmed of
// white space; one that is blank gives no location.
std::vector<std::string> legacyCandidates();

// MigrateLegacy over the given locations.
std::optional<State> migrateFirstReadable(const std::vector<std::string>& candidates);

}  // namespace talvex::store
