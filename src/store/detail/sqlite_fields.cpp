// The column readers of the legacy migration.
#include "store/detail/sqlite_fields.hpp"

namespace talvex::store::detail {

const SQLiteValue& field(const SQLiteRow& row, std::size_t position) {
  // A short row gets a reference to this single default-constructed value, which lasts for the
  // whole program, so callers never hold a dangling reference.
  static const SQLiteValue none;
  return position < row.size() ? row[position] : none;
}

std::optional<std::int64_t> intValue(const SQLiteValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return *i;
  }
  return std::nullopt;
}

std::string stringValue(const SQLiteValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return *text;
  }
  if (const auto* blob = std::get_if<SQLiteBlob>(&value)) {
    // The blob's bytes are copied into the string unchanged, with no decoding or validation.
    return std::string(blob->begin(), blob->end());
  }
  return {};
}

}  // namespace talvex::store::detail
