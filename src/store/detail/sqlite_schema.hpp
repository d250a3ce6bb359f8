// Which column of a legacy table is its row ID under another name, read from the table's CREATE
// TABLE statement in the schema table.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace talvex::store::detail {

// The position of the column that SQLite keeps as an alias of the row ID: the one column declared
// with the type INTEGER (exactly that word) as the table's whole primary key, either by the column
// constraint PRIMARY KEY (but not PRIMARY KEY DESC, a quirk SQLite keeps for compatibility) or by a
// table constraint PRIMARY KEY(column). SQLite stores NULL in the record for that column and
// answers every query with the row ID instead. Nothing for any other statement, a WITHOUT ROWID
// table, or text that does not read as a column list.
std::optional<std::size_t> rowidAliasColumn(std::string_view createSql);

}  // namespace talvex::store::detail
