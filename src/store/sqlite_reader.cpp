// The legacy database reader: header, pages, table b-trees and overflow chains of SQLite 3 files.
#include "store/sqlite_reader.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "platform/files.hpp"
#include "store/detail/sqlite_errors.hpp"
#include "store/detail/sqlite_fields.hpp"
#include "store/detail/sqlite_record.hpp"
#include "store/detail/sqlite_schema.hpp"

namespace talvex::store {

namespace {

using contracts::Error;
using contracts::Errorf;
using contracts::Result;
using contracts::Status;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kFileHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
constexpr std::size_t kPageSizeOffset = 16;
constexpr std::size_t kReservedOffset = 20;
constexpr std::size_t kEncodingOffset = 56;
constexpr std::size_t kMinPageSize = 512;
constexpr std::size_t kMaxPageSize = 65536;

constexpr std::uint8_t kInteriorTablePage = 5;
constexpr std::uint8_t kLeafTablePage = 13;
constexpr std::size_t kLeafHeaderSize = 8;
constexpr std::size_t kInteriorHeaderSize = 12;
constexpr std::int64_t kSchemaRoot = 1;

Error fail(std::string_view message) { return Error(std::string(message)); }

std::uint32_t readU16(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(detail::readUnsigned(b.subspan(at, 2)));
}

std::uint32_t readU32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(detail::readUnsigned(b.subspan(at, 4)));
}

// Where a page's b-tree header starts: after the file header on page 1.
std::size_t headerStart(std::int64_t number) { return number == 1 ? kFileHeaderSize : 0; }

}  // namespace

// One traversal of one table b-tree. Interior pages wait on an explicit stack with the index of their
// next cell, so a deep (or damaged) tree cannot exhaust the call stack; every page the traversal
// touches, overflow pages included, is marked, and a page met twice ends it. Together this bounds
// the work by the size of the file.
class SQLiteDB::Walk {
 public:
  Walk(const SQLiteDB& db, const Visitor& visitor)
      : db_(db), visitor_(visitor), seen_(static_cast<std::size_t>(db.pageCount_) + 1, false) {}

  Status Run(std::int64_t root) {
    if (Status st = enter(root); !st.ok()) {
      return st;
    }
    while (!stack_.empty()) {
      if (Status st = step(); !st.ok()) {
        return st;
      }
    }
    return {};
  }

 private:
  struct Interior {
    Bytes page;
    std::size_t header;
    std::uint32_t cellCount;
    std::uint32_t next;  // the cell whose child comes next; cellCount: the right-most child
    std::uint32_t rightChild;
  };

  Result<Bytes> take(std::int64_t number) {
    auto page = db_.page(number);
    if (!page.ok()) {
      return page;
    }
    const auto slot = static_cast<std::size_t>(number);
    if (seen_[slot]) {
      return Errorf(detail::kSqlitePageRevisitedFormat, number);
    }
    seen_[slot] = true;
    return page;
  }

  Status enter(std::int64_t number) {
    auto page = take(number);
    if (!page.ok()) {
      return std::move(page).error();
    }
    const std::size_t h = headerStart(number);
    if (h >= page->size()) {
      return Errorf(detail::kSqliteHeaderMissingFormat, number);
    }
    const std::uint8_t type = (*page)[h];
    if (type != kInteriorTablePage && type != kLeafTablePage) {
      return Errorf(detail::kSqliteUnsupportedPageTypeFormat, int{type});
    }
    if (page->size() - h < (type == kInteriorTablePage ? kInteriorHeaderSize : kLeafHeaderSize)) {
      return Errorf(detail::kSqliteHeaderMissingFormat, number);
    }
    const std::uint32_t cellCount = readU16(*page, h + 3);
    if (type == kLeafTablePage) {
      return visitLeaf(number, *page, h, cellCount);
    }
    stack_.push_back({*page, h, cellCount, 0, readU32(*page, h + 8)});
    return {};
  }

  // Moves the innermost interior page on by one child.
  Status step() {
    Interior& top = stack_.back();
    if (top.next > top.cellCount) {
      stack_.pop_back();
      return {};
    }
    if (top.next == top.cellCount) {
      ++top.next;
      const std::uint32_t right = top.rightChild;
      return right > 0 ? enter(right) : Status();
    }
    const std::size_t pointer = top.header + kInteriorHeaderSize + 2 * std::size_t{top.next};
    if (pointer + 2 > top.page.size()) {
      return fail(detail::kSqliteCellPointerOutOfRange);
    }
    const std::size_t offset = readU16(top.page, pointer);
    if (offset + 4 > top.page.size()) {
      return fail(detail::kSqliteInteriorCellOutOfRange);
    }
    const std::uint32_t child = readU32(top.page, offset);
    ++top.next;
    return enter(child);  // may grow the stack: `top` is not used after this
  }

  Status visitLeaf(std::int64_t number, Bytes page, std::size_t h, std::uint32_t cellCount) {
    std::size_t localBytes = 0;
    for (std::uint32_t i = 0; i < cellCount; ++i) {
      const std::size_t pointer = h + kLeafHeaderSize + 2 * std::size_t{i};
      if (pointer + 2 > page.size()) {
        return fail(detail::kSqliteCellPointerOutOfRange);
      }
      const std::size_t offset = readU16(page, pointer);
      if (offset >= page.size()) {
        return fail(detail::kSqliteCellOffsetOutOfRange);
      }
      if (Status st = visitCell(number, page, offset, localBytes); !st.ok()) {
        return st;
      }
    }
    return {};
  }

  // A leaf cell: payload size, row ID, then the payload.
  Status visitCell(std::int64_t number, Bytes page, std::size_t offset, std::size_t& localBytes) {
    const detail::SQLiteVarintRead size = detail::sqliteVarint(page.subspan(offset));
    const detail::SQLiteVarintRead rowID = detail::sqliteVarint(page.subspan(offset + size.length));
    const auto payloadSize = static_cast<std::int64_t>(size.value);
    if (payloadSize < 0 || static_cast<std::uint64_t>(payloadSize) > db_.bytes_.size()) {
      return Errorf(detail::kSqliteBadPayloadSizeFormat, payloadSize);
    }
    auto payload = readPayload(number, page, offset + size.length + rowID.length,
                               static_cast<std::size_t>(payloadSize), localBytes);
    if (!payload.ok()) {
      return std::move(payload).error();
    }
    auto row = detail::decodeRecord(*payload, db_.encoding_);
    if (!row.ok()) {
      return std::move(row).error();
    }
    return visitor_(static_cast<std::int64_t>(rowID.value), *row);
  }

  // The payload of `size` bytes whose local part starts at `start` on page `number`, joined with its
  // overflow chain; `size` is at most the file's size. Adds the local part's length to `localBytes`,
  // the page's running total, before any overflow page is read.
  Result<std::vector<std::uint8_t>> readPayload(std::int64_t number, Bytes page, std::size_t start, std::size_t size,
                                                std::size_t& localBytes) {
    const std::size_t u = db_.usableSize_;
    const std::size_t maxLocal = u - 35;
    const std::size_t minLocal = ((u - 12) * 32 / 255) - 23;
    std::size_t local = size;
    if (size > maxLocal) {
      const std::size_t k = minLocal + (size - minLocal) % (u - 4);
      local = k <= maxLocal ? k : minLocal;
    }
    if (start > page.size() || local > page.size() - start) {
      return fail(detail::kSqlitePayloadOutOfRange);
    }
    localBytes += local;
    if (localBytes > page.size()) {
      // Cells that overlap could make one page hand out its bytes many times over.
      return Errorf(detail::kSqliteCellsOverlapFormat, number);
    }
    std::vector<std::uint8_t> payload;
    payload.reserve(size);
    payload.insert(payload.end(), page.begin() + start, page.begin() + start + local);
    if (local == size) {
      return payload;
    }
    const std::size_t pointer = start + local;
    if (pointer + 4 > page.size()) {
      return fail(detail::kSqliteOverflowPointerMissing);
    }
    if (Status st = readOverflow(readU32(page, pointer), size, payload); !st.ok()) {
      return std::move(st).error();
    }
    return payload;
  }

  // Appends the overflow chain starting at page `next` until `payload` holds `size` bytes. Each
  // overflow page is taken once, so the chain ends within the file's page count.
  Status readOverflow(std::uint32_t next, std::size_t size, std::vector<std::uint8_t>& payload) {
    const std::size_t contentPerPage = db_.usableSize_ - 4;
    while (payload.size() < size) {
      if (next == 0) {
        return fail(detail::kSqliteOverflowChainEnded);
      }
      auto page = take(next);
      if (!page.ok()) {
        return std::move(page).error();
      }
      if (page->size() < 4) {
        return fail(detail::kSqliteOverflowPageShort);
      }
      next = readU32(*page, 0);
      const std::size_t n = std::min({contentPerPage, page->size() - 4, size - payload.size()});
      payload.insert(payload.end(), page->begin() + 4, page->begin() + 4 + n);
    }
    return {};
  }

  const SQLiteDB& db_;
  const Visitor& visitor_;
  std::vector<bool> seen_;  // by page number
  std::vector<Interior> stack_;
};

SQLiteDB::SQLiteDB(std::string bytes, std::size_t pageSize, std::size_t usableSize, int encoding)
    : bytes_(std::move(bytes)),
      pageSize_(pageSize),
      usableSize_(usableSize),
      encoding_(encoding),
      pageCount_(static_cast<std::int64_t>((bytes_.size() + pageSize - 1) / pageSize)) {}

Result<std::span<const std::uint8_t>> SQLiteDB::page(std::int64_t number) const {
  if (number <= 0) {
    return Errorf(detail::kSqliteBadPageNumberFormat, number);
  }
  if (number > pageCount_) {
    return Errorf(detail::kSqlitePageOutOfRangeFormat, number);
  }
  const std::size_t start = static_cast<std::size_t>(number - 1) * pageSize_;
  const std::size_t length = std::min(pageSize_, bytes_.size() - start);
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + start, length);
}

Status SQLiteDB::walkTable(std::int64_t root, const Visitor& visitor) const {
  Walk walk(*this, visitor);
  return walk.Run(root);
}

Result<SQLiteDB::SchemaEntry> SQLiteDB::findTable(std::string_view name) const {
  std::optional<SchemaEntry> found;
  // Schema rows: type, name, table name, root page, SQL.
  Status st = walkTable(kSchemaRoot, [&](std::int64_t, SQLiteRow& row) -> Status {
    const auto* type = std::get_if<std::string>(&detail::field(row, 0));
    const std::optional<std::int64_t> root = detail::intValue(detail::field(row, 3));
    if (row.size() < 4 || type == nullptr || *type != "table" || !root ||
        !contracts::EqualFoldASCII(detail::stringValue(row[1]), name)) {
      return {};
    }
    found = SchemaEntry{*root, detail::stringValue(detail::field(row, 4))};
    return {};
  });
  if (!st.ok()) {
    return std::move(st).error();
  }
  if (!found || found->root == 0) {
    return Errorf(detail::kSqliteTableNotFoundFormat, name);
  }
  return *std::move(found);
}

Result<std::int64_t> SQLiteDB::tableRoot(std::string_view name) const {
  auto entry = findTable(name);
  if (!entry.ok()) {
    return std::move(entry).error();
  }
  return entry->root;
}

Result<std::vector<SQLiteRow>> SQLiteDB::tableRows(std::string_view name) const {
  auto entry = findTable(name);
  if (!entry.ok()) {
    return std::move(entry).error();
  }
  const std::optional<std::size_t> alias = detail::rowidAliasColumn(entry->sql);
  std::vector<SQLiteRow> rows;
  Status st = walkTable(entry->root, [&](std::int64_t rowID, SQLiteRow& values) -> Status {
    if (alias && *alias < values.size() && std::holds_alternative<std::monostate>(values[*alias])) {
      values[*alias] = rowID;
    }
    rows.push_back(std::move(values));
    return {};
  });
  if (!st.ok()) {
    return std::move(st).error();
  }
  return rows;
}

Result<SQLiteDB> openSQLite(std::string_view path) {
  auto bytes = platform::ReadFile(path);
  if (!bytes.ok()) {
    return std::move(bytes).error();
  }
  return openSQLiteBytes(*std::move(bytes));
}

Result<SQLiteDB> openSQLiteBytes(std::string bytes) {
  if (bytes.size() < kFileHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return fail(detail::kSqliteNotDatabase);
  }
  const Bytes header(reinterpret_cast<const std::uint8_t*>(bytes.data()), kFileHeaderSize);
  const std::uint32_t field = readU16(header, kPageSizeOffset);
  const std::size_t pageSize = field == 1 ? kMaxPageSize : field;
  if (pageSize < kMinPageSize || (pageSize & (pageSize - 1)) != 0) {
    return Errorf(detail::kSqliteBadPageSizeFormat, field);
  }
  const std::size_t usableSize = pageSize - header[kReservedOffset];
  const std::uint32_t encoding = readU32(header, kEncodingOffset);
  const int readAs = encoding == 0 ? detail::kSqliteUtf8 : static_cast<int>(std::min<std::uint32_t>(encoding, INT_MAX));
  return SQLiteDB(std::move(bytes), pageSize, usableSize, readAs);
}

}  // namespace talvex::store
