#include "store/detail/sqlite_schema.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace talvex::store::detail {
namespace {

struct AliasCase {
  std::string_view sql;
  std::optional<std::size_t> column;
};

// What SQLite 3.40 makes of each declaration (checked against the shell: a NULL key inserted into
// an alias reads back as the row ID, into any other column as NULL; see also the rowid_aliases
// fixture, which the reader's tests compare with SQLite itself).
const AliasCase kCases[] = {
    {"CREATE TABLE t(id INTEGER PRIMARY KEY, v)", 0},
    {"CREATE TABLE t(id integer primary key asc, v)", 0},
    {"CREATE TABLE t(v, w, id INTEGER PRIMARY KEY)", 2},
    {"CREATE TABLE t(id INTEGER PRIMARY KEY DESC, v)", std::nullopt},
    {"CREATE TABLE t(id INT PRIMARY KEY, v)", std::nullopt},
    {"CREATE TABLE t(id INTEGER(10) PRIMARY KEY, v)", std::nullopt},
    {"CREATE TABLE t(id \"INTEGER\" PRIMARY KEY, v)", 0},
    {"CREATE TABLE t(id UNSIGNED INTEGER PRIMARY KEY, v)", std::nullopt},
    {"CREATE TABLE t(id BIGINT PRIMARY KEY, v)", std::nullopt},
    {"CREATE TABLE t(id INTEGER, v, PRIMARY KEY(id DESC))", 0},
    {"CREATE TABLE t(v, id INTEGER, PRIMARY KEY(id))", 1},
    {"CREATE TABLE t(id INTEGER, v, PRIMARY KEY(id, v))", std::nullopt},
    {"CREATE TABLE t(id INT, v, PRIMARY KEY(id))", std::nullopt},
    {"CREATE TABLE t(id INTEGER NOT NULL CONSTRAINT pk PRIMARY KEY, v)", 0},
    {"CREATE TABLE \"a \"\"b\"\"\"(v, [Id] INTEGER, CONSTRAINT k PRIMARY KEY ([ID] COLLATE nocase))", 1},
    {"CREATE TABLE t(v TEXT DEFAULT 'PRIMARY KEY', -- a comment, PRIMARY KEY\n"
     " /* (x) */ id INTEGER PRIMARY KEY, w CHECK (w <> 'x'))",
     1},
    {"CREATE TABLE t(v CHECK (v IN (1, 2)), id INTEGER PRIMARY KEY)", 1},
    {"CREATE TABLE t(id INTEGER PRIMARY KEY, v) WITHOUT ROWID", std::nullopt},
    {"CREATE TABLE t(id INTEGER, v)", std::nullopt},
    {"CREATE TABLE t AS SELECT 1 AS id", std::nullopt},
    {"CREATE TABLE t(id INTEGER PRIMARY KEY", std::nullopt},
    {"", std::nullopt},
    {"garbage ( ) ,,, ((", std::nullopt},
};

TEST(RowidAliasColumn, FindsTheColumnSqliteKeepsAsTheRowID) {
  for (const AliasCase& c : kCases) {
    EXPECT_EQ(rowidAliasColumn(c.sql), c.column) << c.sql;
  }
}

}  // namespace
}  // namespace talvex::store::detail
