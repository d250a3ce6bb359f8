// The small readers the legacy migration takes a record's fields with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite_value.hpp"

namespace talvex::store::detail {

// The value at `position`; none for a position beyond the record (a short row).
const SQLiteValue& field(const SQLiteRow& row, std::size_t position);
// The integer, or nothing for every other kind of value.
std::optional<std::int64_t> intValue(const SQLiteValue& value);
// A text as it is, a byte string taken as text, anything else the empty text.
std::string stringValue(const SQLiteValue& value);

}  // namespace talvex::store::detail
