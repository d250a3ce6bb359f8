// sqliteValue: one column value of a legacy database record, as sqliteDB (sqlite_reader.hpp) reads it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace talvex::store {

using sqliteBlob = std::vector<std::uint8_t>;
// In the order of SQLite's storage classes: none (SQL NULL), integer, float, text (UTF-8, whatever
// the database's encoding), byte string.
using sqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, sqliteBlob>;
// One record's values by column position.
using sqliteRow = std::vector<sqliteValue>;

}  // namespace talvex::store
