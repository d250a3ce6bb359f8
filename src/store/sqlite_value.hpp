// SQLiteValue: one column value of a legacy database record, as SQLiteDB (sqlite_reader.hpp) reads it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace talvex::store {

using SQLiteBlob = std::vector<std::uint8_t>;
// In the order of SQLite's storage classes: none (SQL NULL), integer, float, text (UTF-8, whatever
// the database's encoding), byte string.
using SQLiteValue = std::variant<std::monostate, std::int64_t, double, std::string, SQLiteBlob>;
// One record's values by column position.
using SQLiteRow = std::vector<SQLiteValue>;

}  // namespace talvex::store
