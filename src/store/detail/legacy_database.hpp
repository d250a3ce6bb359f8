// What the legacy migration takes from one database: its "nodes" and "profile" tables turned into
// the store's state.
#pragma once

#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "store/sqlite_reader.hpp"
#include "store/state.hpp"

namespace talvex::store::detail {

// Opens the database at `path` and converts it with migrateFromSQLite. Fails only when the file
// cannot be read or is no SQLite database this reader opens (openSQLite's errors).
contracts::Result<State> migrateFromDB(std::string_view path);

// The nodes of table "nodes" in row order (columns by position, see the .cpp), and the profile from
// the JSON text in the second column of the "profile" rows whose first column is the integer 1 (the
// last such row that reads wins), normalised. A table that is missing or does not read leaves the
// node list empty or the profile at its defaults. Migrated and MigrationNote stay unset.
State migrateFromSQLite(const SQLiteDB& db);

// The password from a legacy password column: empty for an empty text, the recovered password when
// the text opens with the data-protection API, and otherwise the text itself, taken as a password
// that the earlier version stored in plain text.
std::string decryptPassword(std::string_view stored);

}  // namespace talvex::store::detail
