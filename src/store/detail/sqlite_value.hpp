// sqliteValue: one column value of a legacy database record, and the small readers the migration
// takes its fields with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talvex::store::detail {

using sqliteBlob = std::vector<std::uint8_t>;
// In the order of SQLite's storage classes: none (SQL NULL), integer, float, text (UTF-8, whatever
// the database's encoding), byte string.
using sqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, sqliteBlob>;
// One record's values by column position.
using sqliteRow = std::vector<sqliteValue>;

// The value at `position`; none for a position beyond the record (a short row).
const sqliteValue& field(const sqliteRow& row, std::size_t position);
// The integer, or nothing for every other kind of value.
std::optional<std::int64_t> intValue(const sqliteValue& value);
// A text as it is, a byte string taken as text, anything else the empty text.
std::string stringValue(const sqliteValue& value);

}  // namespace talvex::store::detail
