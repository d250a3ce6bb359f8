// SQLiteDB: a small read-only reader of SQLite 3 database files, for the legacy migration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "store/sqlite_value.hpp"

namespace talvex::store {

// Holds a whole database file in memory and reads what the migration needs: the database header,
// table b-trees (interior and leaf pages), overflow chains and records. Index b-trees, the journal
// and the write-ahead log are not read. Pages are views into the held bytes; each cell's payload is
// gathered into a buffer of its own before it is decoded.
//
// The file is trusted for nothing. Every failure, a damaged or hostile file included, comes back as
// an error value: page numbers are checked against the file, a traversal visits each page at most
// once (so a cycle ends the read instead of looping), nested b-tree levels are walked without
// recursion, and no size read from the file is used for an allocation before it has been checked
// against the file's size. Immutable after opening; a const SQLiteDB may be read from several
// threads.
class SQLiteDB {
 public:
  // Called with each row's row ID and column values in row-ID order; an error stops the traversal
  // and is returned by it.
  using Visitor = std::function<contracts::Status(std::int64_t rowID, SQLiteRow& values)>;

  std::size_t pageSize() const noexcept { return pageSize_; }
  // The page size minus the bytes reserved at the end of every page.
  std::size_t usableSize() const noexcept { return usableSize_; }
  // 1 UTF-8, 2 UTF-16 little-endian, 3 UTF-16 big-endian (a header value of 0 reads as 1).
  int encoding() const noexcept { return encoding_; }
  // Pages in the file, the last one counted even when the file cuts it short.
  std::int64_t pageCount() const noexcept { return pageCount_; }

  // Page `number` (from 1): its bytes, cut at the end of the file. Fails with "页号无效: %d" for 0 or
  // less and "页号越界: %d" for a page that starts at or after the end of the file.
  contracts::Result<std::span<const std::uint8_t>> page(std::int64_t number) const;

  // The root page of the table `name` (ASCII letters compared without case), from the schema table:
  // the last schema row of type "table" with that name and an integer root. Fails with
  // "未找到表 %s" when there is none or its root is 0, or with the schema's read error.
  contracts::Result<std::int64_t> tableRoot(std::string_view name) const;

  // Every row of the table `name` in row-ID order, without the row ID itself, except that the column
  // the table declares as INTEGER PRIMARY KEY, which SQLite stores as NULL, holds the row ID, as
  // every query of SQLite itself would show it. A row shorter than the table (written before a
  // column was added) stays short. Values keep the storage class they were written with: no column
  // affinity is applied, so a whole number that SQLite wrote into a REAL column as an integer
  // comes back as that integer.
  contracts::Result<std::vector<SQLiteRow>> tableRows(std::string_view name) const;

  // Traverses the table b-tree rooted at page `root` in row-ID order.
  contracts::Status walkTable(std::int64_t root, const Visitor& visitor) const;

 private:
  friend contracts::Result<SQLiteDB> openSQLiteBytes(std::string bytes);

  struct SchemaEntry {
    std::int64_t root = 0;
    std::string sql;
  };
  class Walk;

  SQLiteDB(std::string bytes, std::size_t pageSize, std::size_t usableSize, int encoding);

  contracts::Result<SchemaEntry> findTable(std::string_view name) const;

  std::string bytes_;
  std::size_t pageSize_;
  std::size_t usableSize_;
  int encoding_;
  std::int64_t pageCount_;
};

// Reads the whole file at `path` (UTF-8) and opens it as openSQLiteBytes does; the file system's
// error when it cannot be read.
contracts::Result<SQLiteDB> openSQLite(std::string_view path);

// Takes over `bytes` as a database file. Fails with "不是有效的 SQLite 数据库" when they are shorter than
// the 100-byte header or do not start with "SQLite format 3" and a zero byte, and with
// "无效的 SQLite 页大小: %d" when the page-size field is neither 1 (65536) nor a power of two from 512
// up.
contracts::Result<SQLiteDB> openSQLiteBytes(std::string bytes);

}  // namespace talvex::store
