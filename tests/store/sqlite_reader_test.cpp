/*
 * Checks the store's own SQLite file reader against databases written by the sqlite3 shell, and
 * against damaged copies. openSQLite and openSQLiteBytes read the header. tableRoot finds a
 * table's root page in the schema. walkTable visits each row of a table b-tree with a visitor that
 * can stop it, and tableRows collects the rows. The matrix repeats the checks over page sizes,
 * encodings and reserved bytes. The damage cases break one intact file one way at a time, and each
 * must end with its own error.
 */
#include "store/sqlite_reader.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "contracts/format.hpp"
#include "fixtures/sqlite_fixture.hpp"
#include "store/detail/sqlite_fields.hpp"
#include "store/errors.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store {
namespace {

using testing::ExpectedTables;
using testing::PageBytes;

// gtest accepts only letters, digits and underscores in parameter names, so "page size 1000"
// becomes "page_size_1000".
std::string caseName(std::string_view name) {
  std::string out;
  for (char c : name) {
    out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return out;
}

// Callers use the result unconditionally, so a fixture that fails to open is reported and the
// process aborted instead of running on.
SQLiteDB openFixture(std::string_view name) {
  auto db = openSQLite(testing::SqliteFixturePath(name));
  if (!db.ok()) {
    ADD_FAILURE() << name << ": " << db.error().message();
    std::abort();
  }
  return *std::move(db);
}

// Row IDs come from walkTable, because tableRows gives only the values of each row.
std::vector<std::int64_t> rowIDs(const SQLiteDB& db, std::string_view table) {
  std::vector<std::int64_t> ids;
  auto root = db.tableRoot(table);
  EXPECT_TRUE(root.ok()) << table;
  if (!root.ok()) {
    return ids;
  }
  contracts::Status st = db.walkTable(*root, [&](std::int64_t id, SQLiteRow&) -> contracts::Status {
    ids.push_back(id);
    return {};
  });
  EXPECT_TRUE(st.ok()) << table << ": " << (st.ok() ? "" : st.error().message());
  return ids;
}

// Every table of the dump, row by row and column by column, as SQLite read it. A row the reader
// gives shorter than the table must be NULL in SQLite's view where it ends.
void expectSameAsSqlite(const SQLiteDB& db, const ExpectedTables& expected) {
  for (const auto& [table, rows] : expected) {
    SCOPED_TRACE("table " + table);
    auto got = db.tableRows(table);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_EQ(got->size(), rows.size());
    const std::vector<std::int64_t> ids = rowIDs(db, table);
    ASSERT_EQ(ids.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(ids[r], rows[r].rowID) << "row " << r;
      const SQLiteRow& row = (*got)[r];
      // A row may be shorter than SQLite's, never longer. field(row, c) is read for every expected
      // column, so past the row's end it must equal SQLite's value there.
      ASSERT_LE(row.size(), rows[r].values.size()) << "row ID " << ids[r];
      for (std::size_t c = 0; c < rows[r].values.size(); ++c) {
        const SQLiteValue& value = detail::field(row, c);
        ASSERT_EQ(value, rows[r].values[c]) << "row ID " << ids[r] << ", column " << c << ": got "
                                            << testing::ShowValue(value) << ", SQLite reads "
                                            << testing::ShowValue(rows[r].values[c]);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Databases the sqlite3 shell wrote with every page size, each encoding and reserved bytes.

struct MatrixCase {
  std::string_view name;
  std::size_t pageSize;
  std::size_t reserved;
  // Header encoding value: 1 is UTF-8, 2 is UTF-16le and 3 is UTF-16be, as the fixture names show.
  int encoding;
};

// reserved is the count of unused bytes at the end of each page, so usable size is pageSize minus
// reserved; 8192 with 255 reserved gives 7937.
const MatrixCase kMatrix[] = {
    {"content_512_utf8_r0", 512, 0, 1},
    {"content_1024_utf8_r0", 1024, 0, 1},
    {"content_2048_utf8_r0", 2048, 0, 1},
    {"content_4096_utf8_r0", 4096, 0, 1},
    {"content_8192_utf8_r0", 8192, 0, 1},
    {"content_16384_utf8_r0", 16384, 0, 1},
    {"content_32768_utf8_r0", 32768, 0, 1},
    {"content_65536_utf8_r0", 65536, 0, 1},
    {"content_512_utf16le_r0", 512, 0, 2},
    {"content_512_utf16be_r0", 512, 0, 3},
    {"content_4096_utf16le_r0", 4096, 0, 2},
    {"content_4096_utf16be_r0", 4096, 0, 3},
    {"content_65536_utf16le_r0", 65536, 0, 2},
    {"content_512_utf8_r32", 512, 32, 1},
    {"content_1024_utf16le_r40", 1024, 40, 2},
    {"content_4096_utf16be_r100", 4096, 100, 3},
    {"content_8192_utf8_r255", 8192, 255, 1},
    {"content_65536_utf8_r255", 65536, 255, 1},
};

// gtest prints a parameter through this, so failures name the case instead of dumping its bytes.
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

class SqliteReaderAgreesWithSqlite : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override { TALVEX_REQUIRE_SQLITE_FIXTURES(); }
};

TEST_P(SqliteReaderAgreesWithSqlite, HeaderGivesPageSizeUsableSizeAndEncoding) {
  const MatrixCase& c = GetParam();
  const SQLiteDB db = openFixture(c.name);
  EXPECT_EQ(db.pageSize(), c.pageSize);
  EXPECT_EQ(db.usableSize(), c.pageSize - c.reserved);
  EXPECT_EQ(db.encoding(), c.encoding);
}

TEST_P(SqliteReaderAgreesWithSqlite, EveryTableReadsAsSqliteReadsIt) {
  const SQLiteDB db = openFixture(GetParam().name);
  const ExpectedTables expected = testing::ReadSqliteExpected(GetParam().name);
  // Each of these tables must be in the dump, so a dump lacking one cannot pass by comparing
  // nothing.
  for (const char* table : {"kinds", "short_rows", "spill", "deep", "MixedCase"}) {
    ASSERT_EQ(expected.count(table), 1u) << table;
  }
  expectSameAsSqlite(db, expected);
}

TEST_P(SqliteReaderAgreesWithSqlite, DeepTableNeedsInteriorPages) {
  const SQLiteDB db = openFixture(GetParam().name);
  auto root = db.tableRoot("deep");
  ASSERT_TRUE(root.ok());
  auto page = db.page(*root);
  ASSERT_TRUE(page.ok());
  // Byte 0 of a b-tree page is its type, and 5 is an interior table page. The deep table therefore
  // makes the reader descend through interior pages.
  EXPECT_EQ((*page)[0], 5) << "the fixture's deep table should have an interior root";
}

TEST_P(SqliteReaderAgreesWithSqlite, RowsWrittenBeforeAddColumnStayShort) {
  const SQLiteDB db = openFixture(GetParam().name);
  auto rows = db.tableRows("short_rows");
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  std::vector<std::size_t> sizes;
  for (const SQLiteRow& row : *rows) {
    sizes.push_back(row.size());
  }
  // The first two rows keep their two stored values instead of being padded to the table's four
  // columns.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 4, 4}));
}

TEST_P(SqliteReaderAgreesWithSqlite, WithoutRowidTableIsRefusedAsAnIndexTree) {
  const SQLiteDB db = openFixture(GetParam().name);
  auto rows = db.tableRows("keyed");
  ASSERT_FALSE(rows.ok());
  // A WITHOUT ROWID table is stored as an index b-tree. Its root has type 10, an index leaf, which
  // tableRows refuses.
  EXPECT_EQ(rows.error().message(), "不支持的 b-tree 页类型: 10");
}

TEST_P(SqliteReaderAgreesWithSqlite, TablesAreFoundIgnoringCaseButViewsAndIndexesAreNot) {
  const SQLiteDB db = openFixture(GetParam().name);
  auto mixed = db.tableRows("mixedcase");
  ASSERT_TRUE(mixed.ok()) << mixed.error().message();
  // The lower-case name finds the table MixedCase.
  EXPECT_EQ(*mixed, (std::vector<SQLiteRow>{{std::string("mixed")}}));
  EXPECT_TRUE(db.tableRoot("DEEP").ok());
  // A view, an index, an unknown name and the schema table itself all fail the same way, with the
  // name in the message.
  for (const char* other : {"deep_view", "deep_label", "missing", "sqlite_master"}) {
    auto root = db.tableRoot(other);
    ASSERT_FALSE(root.ok()) << other;
    EXPECT_EQ(root.error().message(), std::string("未找到表 ") + other);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SqliteReaderAgreesWithSqlite, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(SqliteReaderText, Utf16DatabasesGiveTheSameTextsAsUtf8) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  auto utf8 = openFixture("content_4096_utf8_r0").tableRows("kinds");
  ASSERT_TRUE(utf8.ok());
  for (const char* name : {"content_4096_utf16le_r0", "content_4096_utf16be_r0", "content_1024_utf16le_r40"}) {
    auto utf16 = openFixture(name).tableRows("kinds");
    ASSERT_TRUE(utf16.ok()) << name;
    // UTF-16 text, in either byte order and with reserved bytes, decodes to the same strings as
    // the UTF-8 copy.
    EXPECT_EQ(*utf16, *utf8) << name;
  }
}

TEST(SqliteReaderRowidAlias, KeyColumnsReadAsSqliteShowsThem) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const ExpectedTables expected = testing::ReadSqliteExpected("rowid_aliases");
  // The dump must hold all 14 alias tables before they are compared.
  ASSERT_EQ(expected.size(), 14u);
  expectSameAsSqlite(openFixture("rowid_aliases"), expected);
}

TEST(SqliteReaderRowidAlias, WalkTableGivesTheRecordAsStored) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const SQLiteDB db = openFixture("rowid_aliases");
  auto root = db.tableRoot("plain_alias");
  ASSERT_TRUE(root.ok());
  std::vector<SQLiteValue> keys;
  ASSERT_TRUE(db.walkTable(*root, [&](std::int64_t, SQLiteRow& row) -> contracts::Status {
                  keys.push_back(row.at(0));
                  return {};
                }).ok());
  // An INTEGER PRIMARY KEY column is stored as NULL in the record, since its value is the row ID,
  // so walkTable yields monostate. The comparison above shows tableRows gives the key as SQLite
  // displays it.
  EXPECT_EQ(keys, (std::vector<SQLiteValue>(3, std::monostate{})));
}

TEST(SqliteReaderWalk, AVisitorsErrorStopsTheTraversal) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const SQLiteDB db = openFixture("content_512_utf8_r0");
  auto root = db.tableRoot("deep");
  ASSERT_TRUE(root.ok());
  int visited = 0;
  contracts::Status st = db.walkTable(*root, [&](std::int64_t, SQLiteRow&) -> contracts::Status {
    // The error on the third row ends the walk: visited staying at 3 shows no later row was
    // visited.
    return ++visited == 3 ? contracts::Status(contracts::Error("enough")) : contracts::Status();
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "enough");
  EXPECT_EQ(visited, 3);
}

// ---------------------------------------------------------------------------------------------
// The file header.

std::string withPageSizeField(std::uint32_t field) {
  // Writes the page-size field, a big-endian 16-bit value at header offset 16. 1000, for example,
  // becomes 0x03 then 0xE8.
  std::string bytes = testing::ReadSqliteFixture("damage_base");
  bytes[16] = static_cast<char>(field >> 8);
  bytes[17] = static_cast<char>(field & 0xFF);
  return bytes;
}

TEST(OpenSQLite, RejectsWhatIsNoDatabase) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const std::string good = testing::ReadSqliteFixture("damage_base");
  // These cases cover fewer than the header's 100 bytes, a header string whose case differs, a
  // non-zero byte in place of the header string's terminator, and page sizes that are not a power
  // of two from 512 to 65536.
  const struct {
    std::string_view name;
    std::function<std::string()> bytes;
    std::string message;
  } cases[] = {
      {"empty", [] { return std::string(); }, "不是有效的 SQLite 数据库"},
      {"99 bytes", [&] { return good.substr(0, 99); }, "不是有效的 SQLite 数据库"},
      {"lower-case header string", [&] { return "s" + good.substr(1); }, "不是有效的 SQLite 数据库"},
      {"no zero after the header string", [&] { return good.substr(0, 15) + " " + good.substr(16); },
       "不是有效的 SQLite 数据库"},
      {"page size 1000", [] { return withPageSizeField(1000); }, "无效的 SQLite 页大小: 1000"},
      {"page size 256", [] { return withPageSizeField(256); }, "无效的 SQLite 页大小: 256"},
      {"page size 0", [] { return withPageSizeField(0); }, "无效的 SQLite 页大小: 0"},
      {"page size 2", [] { return withPageSizeField(2); }, "无效的 SQLite 页大小: 2"},
      {"page size 65535", [] { return withPageSizeField(65535); }, "无效的 SQLite 页大小: 65535"},
  };
  for (const auto& c : cases) {
    // openSQLiteBytes reads the database from memory, so no file is written.
    auto db = openSQLiteBytes(c.bytes());
    ASSERT_FALSE(db.ok()) << c.name;
    EXPECT_EQ(db.error().message(), c.message) << c.name;
  }
}

TEST(OpenSQLite, PageSizeFieldOneMeans65536) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const std::string bytes = testing::ReadSqliteFixture("content_65536_utf8_r0");
  // 65536 does not fit in 16 bits, so the field holds 1 and the reader must map it back.
  ASSERT_EQ(bytes.substr(16, 2), std::string("\x00\x01", 2)) << "SQLite writes 65536 as 1";
  auto db = openSQLiteBytes(bytes);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->pageSize(), 65536u);
}

TEST(OpenSQLite, EveryPowerOfTwoFrom512IsAPageSize) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  // Each size from 512 to 32768 is taken as written. 65536 is covered by the field value 1 above.
  for (std::uint32_t size = 512; size <= 32768; size *= 2) {
    auto db = openSQLiteBytes(withPageSizeField(size));
    ASSERT_TRUE(db.ok()) << size;
    EXPECT_EQ(db->pageSize(), size);
  }
}

TEST(OpenSQLite, EncodingZeroReadsAsUtf8) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  std::string bytes = testing::ReadSqliteFixture("content_4096_utf8_r0");
  // Offset 56 of page 1 is the text encoding. A 0 there is reported as 1, and the text still
  // decodes as UTF-8.
  PageBytes(bytes, 4096).Put32(1, 56, 0);
  auto db = openSQLiteBytes(bytes);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->encoding(), 1);
  auto rows = db->tableRows("MixedCase");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(*rows, (std::vector<SQLiteRow>{{std::string("mixed")}}));
}

TEST(OpenSQLite, AMissingFileFailsWithTheFileSystemsError) {
  test::TempFolder folder;
  auto db = openSQLite(folder.File("absent.db"));
  ASSERT_FALSE(db.ok());
  // The error carries kErrFileNotFound rather than a header-validation message.
  EXPECT_TRUE(db.error().has(kErrFileNotFound));
}

// ---------------------------------------------------------------------------------------------
// Pages.

TEST(SqliteDBPage, NumbersOutsideTheFileAreRefused) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const SQLiteDB db = openFixture("damage_base");
  const std::int64_t last = db.pageCount();
  const struct {
    std::int64_t number;
    std::string message;
  } cases[] = {
      {0, "页号无效: 0"},
      {-5, "页号无效: -5"},
      {last + 1, contracts::Format("页号越界: %d", last + 1)},
      {std::int64_t{1} << 40, "页号越界: 1099511627776"},
  };
  for (const auto& c : cases) {
    auto page = db.page(c.number);
    ASSERT_FALSE(page.ok()) << c.number;
    EXPECT_EQ(page.error().message(), c.message);
  }
}

TEST(SqliteDBPage, PagesAreCutAtTheEndOfTheFile) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  std::string bytes = testing::ReadSqliteFixture("damage_base");
  // full counts the whole 512-byte pages. The resize leaves 77 bytes of the last one, so a
  // 5120-byte file becomes 4685 bytes, and pageCount still rounds up to 10.
  const std::size_t full = bytes.size() / 512;
  bytes.resize(bytes.size() - 512 + 77);
  auto db = openSQLiteBytes(bytes);
  ASSERT_TRUE(db.ok());
  ASSERT_EQ(db->pageCount(), static_cast<std::int64_t>(full));
  auto first = db->page(1);
  auto last = db->page(db->pageCount());
  ASSERT_TRUE(first.ok() && last.ok());
  EXPECT_EQ(first->size(), 512u);
  // Page 1 is whole, and the last page holds only the 77 bytes that remain.
  EXPECT_EQ(last->size(), 77u);
}

// ---------------------------------------------------------------------------------------------
// Damaged files: the intact damage_base fixture, broken in memory one way at a time. Every case
// must end the read with its error; none may crash, loop or allocate by a size it was told.

constexpr std::size_t kDamagePageSize = 512;

// Where things are in the intact damage_base file, found through the reader itself.
struct Layout {
  std::int64_t single = 0;  // leaf root with one short row
  std::int64_t deep = 0;    // interior root
  std::int64_t deepChild0 = 0;
  std::int64_t wide = 0;    // leaf root with one nearly page-sized row
  std::int64_t spill = 0;   // leaf root with one row whose overflow chain fills the file's end
  std::int64_t firstOverflow = 0;
  std::int64_t pages = 0;
  std::size_t singleCell = 0;  // offset of single's cell in its page
  // The schema record holds type, name, tbl_name and rootpage in that order. After "single"
  // written twice, the next byte is the root-page integer.
  std::size_t singleRootByte = 0;  // file offset of the root-page integer of single's schema row
};

// The cell pointer array follows the b-tree header, 8 bytes long on a leaf and 12 on an interior
// page. Its entries are 2-byte offsets, so interior cell 1's pointer sits at 14.
std::size_t cellOffset(const PageBytes& p, std::int64_t page, std::size_t index, bool interior) {
  return p.U16(page, (interior ? 12 : 8) + 2 * index);
}

std::int64_t rootOf(const SQLiteDB& db, std::string_view table) {
  auto root = db.tableRoot(table);
  EXPECT_TRUE(root.ok()) << table;
  // It returns 0 on failure, so findLayout goes on and its own checks report what is wrong.
  return root.ok() ? *root : 0;
}

Layout findLayout(std::string& bytes) {
  const SQLiteDB db = openFixture("damage_base");
  PageBytes p(bytes, kDamagePageSize);
  Layout l;
  l.single = rootOf(db, "single");
  l.deep = rootOf(db, "deep");
  l.wide = rootOf(db, "wide");
  l.spill = rootOf(db, "spill");
  l.pages = db.pageCount();
  // An interior table cell begins with the 4-byte number of its left child page.
  l.deepChild0 = p.U32(l.deep, cellOffset(p, l.deep, 0, true));
  // This is an assumption, confirmed by the chain checks below.
  l.firstOverflow = l.spill + 1;
  l.singleCell = cellOffset(p, l.single, 0, false);
  l.singleRootByte = bytes.find("singlesingle", 100) + 12;
  // What the cases rely on: a one-page schema, an interior root over leaves, and an overflow chain
  // that runs in page order from the page after spill's root to the last page.
  EXPECT_EQ(p.U8(1, 100), 13);
  EXPECT_EQ(p.U8(l.deep, 0), 5);
  EXPECT_EQ(p.U8(l.deepChild0, 0), 13);
  // Offset 3 holds the cell count; at least two cells are needed for the shared-child case.
  EXPECT_GE(p.U16(l.deep, 3), 2u);
  // The byte found matches single's root, so the search hit the right record, whose root fits in
  // one byte.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes.at(l.singleRootByte)), l.single);
  // spill's one cell ends its page with the number of the first overflow page.
  EXPECT_EQ(p.U32(l.spill, kDamagePageSize - 4), static_cast<std::uint32_t>(l.firstOverflow));
  for (std::int64_t n = l.firstOverflow; n < l.pages; ++n) {
    // Each overflow page starts with the number of the next page, and the last one holds 0.
    EXPECT_EQ(p.U32(n, 0), static_cast<std::uint32_t>(n + 1)) << "overflow page " << n;
  }
  EXPECT_EQ(p.U32(l.pages, 0), 0u);
  // At least two overflow pages are needed so firstOverflow + 1 is still inside the chain.
  EXPECT_GE(l.pages - l.firstOverflow, 2);
  return l;
}

// This is the error for a page reached a second time, which ends cycles and shared children.
std::string revisited(std::int64_t page) { return contracts::Format("SQLite 页 %d 被重复引用", page); }

struct DamageCase {
  std::string_view name;
  std::string_view table;
  // damage edits the bytes, either directly or through PageBytes offsets within a page. message
  // depends on the layout, because page numbers come from the file.
  std::function<void(std::string& bytes, PageBytes& p, const Layout& l)> damage;
  std::function<std::string(const Layout& l)> message;
};

// Each case names the table read after its damage. The schema-root cases change one byte: 0 makes
// the lookup fail as not found, 120 is past the file, and 0xFE, read as a signed one-byte integer,
// is -2.
const DamageCase kDamage[] = {
    // Cycles and shared pages in the tree.
    {"interior child leads back to its parent", "deep",
     [](auto&, auto& p, auto& l) { p.Put32(l.deep, cellOffset(p, l.deep, 0, true), l.deep); },
     [](auto& l) { return revisited(l.deep); }},
    {"right-most child leads back to its parent", "deep", [](auto&, auto& p, auto& l) { p.Put32(l.deep, 8, l.deep); },
     [](auto& l) { return revisited(l.deep); }},
    {"two cells share one child", "deep",
     [](auto&, auto& p, auto& l) { p.Put32(l.deep, cellOffset(p, l.deep, 1, true), l.deepChild0); },
     [](auto& l) { return revisited(l.deepChild0); }},
    // Bogus page numbers.
    {"child page 0", "deep", [](auto&, auto& p, auto& l) { p.Put32(l.deep, cellOffset(p, l.deep, 0, true), 0); },
     [](auto&) { return std::string("页号无效: 0"); }},
    {"child page beyond the file", "deep",
     [](auto&, auto& p, auto& l) { p.Put32(l.deep, cellOffset(p, l.deep, 0, true), 0xFFFFFFFF); },
     [](auto&) { return std::string("页号越界: 4294967295"); }},
    {"schema root 0", "single", [](auto& b, auto&, auto& l) { b[l.singleRootByte] = 0; },
     [](auto&) { return std::string("未找到表 single"); }},
    {"schema root beyond the file", "single", [](auto& b, auto&, auto& l) { b[l.singleRootByte] = 120; },
     [](auto&) { return std::string("页号越界: 120"); }},
    {"schema root negative", "single", [](auto& b, auto&, auto& l) { b[l.singleRootByte] = static_cast<char>(0xFE); },
     [](auto&) { return std::string("页号无效: -2"); }},
    // Pages of another kind where a table page is expected.
    {"index leaf below a table interior page", "deep", [](auto&, auto& p, auto& l) { p.Put8(l.deepChild0, 0, 10); },
     [](auto&) { return std::string("不支持的 b-tree 页类型: 10"); }},
    {"index interior page as the root", "deep", [](auto&, auto& p, auto& l) { p.Put8(l.deep, 0, 2); },
     [](auto&) { return std::string("不支持的 b-tree 页类型: 2"); }},
    {"zeroed page as the root", "single", [](auto&, auto& p, auto& l) { p.Put8(l.single, 0, 0); },
     [](auto&) { return std::string("不支持的 b-tree 页类型: 0"); }},
    {"WITHOUT ROWID table", "keyed", [](auto&, auto&, auto&) {}, [](auto&) { return std::string("不支持的 b-tree 页类型: 10"); }},
    // Cells that point outside their page.
    {"leaf cell offset beyond the page", "single", [](auto&, auto& p, auto& l) { p.Put16(l.single, 8, 600); },
     [](auto&) { return std::string("SQLite 单元偏移越界"); }},
    {"interior cell at the very end of the page", "deep", [](auto&, auto& p, auto& l) { p.Put16(l.deep, 12, 510); },
     [](auto&) { return std::string("SQLite 内部单元越界"); }},
    {"leaf pointer array cut by the end of the file", "single", [](auto& b, auto&, auto&) { b.resize(109); },
     [](auto&) { return std::string("SQLite 单元指针越界"); }},
    {"interior pointer array cut by the end of the file", "deep",
     [](auto&, auto& p, auto& l) { p.CutInside(l.deep, 13); }, [](auto&) { return std::string("SQLite 单元指针越界"); }},
    {"page 1 ends with the file header", "single", [](auto& b, auto&, auto&) { b.resize(100); },
     [](auto&) { return std::string("SQLite 页 1 头部缺失"); }},
    {"b-tree header cut by the end of the file", "deep", [](auto&, auto& p, auto& l) { p.CutInside(l.deep, 5); },
     [](auto& l) { return contracts::Format("SQLite 页 %d 头部缺失", l.deep); }},
    {"overlapping cells", "wide",
     [](auto&, auto& p, auto& l) {
       // The cell count becomes 2, and the second pointer at offset 10 gets the first's offset, so
       // both cells cover the same bytes.
       p.Put16(l.wide, 3, 2);
       p.Put16(l.wide, 10, p.U16(l.wide, 8));
     },
     [](auto& l) { return contracts::Format("SQLite 页 %d 的单元互相重叠", l.wide); }},
    // Payload sizes.
    {"payload size negative", "single",
     [](auto&, auto& p, auto& l) {
       // Nine 0xFF bytes form a 64-bit varint of all one bits, which is -1 as a signed value.
       for (std::size_t i = 0; i < 9; ++i) {
         p.Put8(l.single, l.singleCell + i, 0xFF);
       }
     },
     [](auto&) { return std::string("SQLite 载荷大小无效: -1"); }},
    {"payload larger than the file", "single",
     [](auto&, auto& p, auto& l) {
       // 0x84 0x80 0x80 0x00: 4 << 21.
       p.Put32(l.single, l.singleCell, 0x84808000);
     },
     [](auto&) { return std::string("SQLite 载荷大小无效: 8388608"); }},
    {"local payload beyond the page", "single", [](auto&, auto& p, auto& l) { p.Put8(l.single, l.singleCell, 0x7F); },
     [](auto&) { return std::string("SQLite 载荷越界"); }},
    // Records. single's cell: payload size, row ID, then header [3, 1, 23], 42, "hello".
    {"record header size 0", "single", [](auto&, auto& p, auto& l) { p.Put8(l.single, l.singleCell + 2, 0); },
     [](auto&) { return std::string("SQLite 记录头无效"); }},
    {"record header beyond the payload", "single",
     [](auto&, auto& p, auto& l) { p.Put8(l.single, l.singleCell + 2, 0x7F); },
     [](auto&) { return std::string("SQLite 记录头无效"); }},
    {"column beyond the payload", "single", [](auto&, auto& p, auto& l) { p.Put8(l.single, l.singleCell + 4, 0x7D); },
     [](auto&) { return std::string("SQLite 列数据越界"); }},
    // Overflow chains.
    {"overflow chain ends early", "spill", [](auto&, auto& p, auto& l) { p.Put32(l.firstOverflow, 0, 0); },
     [](auto&) { return std::string("SQLite 溢出页链提前结束"); }},
    {"overflow page points at itself", "spill",
     [](auto&, auto& p, auto& l) { p.Put32(l.firstOverflow + 1, 0, l.firstOverflow + 1); },
     [](auto& l) { return revisited(l.firstOverflow + 1); }},
    {"overflow chain leads into the b-tree", "spill",
     [](auto&, auto& p, auto& l) { p.Put32(l.firstOverflow, 0, l.spill); }, [](auto& l) { return revisited(l.spill); }},
    {"overflow chain leads past the file", "spill", [](auto&, auto& p, auto& l) { p.CutInside(l.pages, 0); },
     [](auto& l) { return contracts::Format("页号越界: %d", l.pages); }},
    {"last overflow page shorter than its pointer", "spill", [](auto&, auto& p, auto& l) { p.CutInside(l.pages, 2); },
     [](auto&) { return std::string("SQLite 溢出页过短"); }},
    {"last overflow page cut short", "spill", [](auto&, auto& p, auto& l) { p.CutInside(l.pages, 100); },
     [](auto&) { return std::string("SQLite 溢出页链提前结束"); }},
    {"overflow pointer cut off by the end of the page", "spill",
     [](auto& b, auto& p, auto& l) {
       // Moves spill's only cell (the last thing on its page) 4 bytes on, so that its local part
       // ends where the page does and the overflow page number would lie beyond it.
       const std::size_t cell = cellOffset(p, l.spill, 0, false);
       const std::size_t from = p.at(l.spill, cell);
       // The lengths are equal, so the file size and later page offsets stay put. substr copies
       // the source before replace overwrites it.
       b.replace(from + 4, kDamagePageSize - cell - 4, b.substr(from, kDamagePageSize - cell - 4));
       // The leaf's first cell pointer, at offset 8, follows the moved cell.
       p.Put16(l.spill, 8, cell + 4);
     },
     [](auto&) { return std::string("SQLite 溢出页指针缺失"); }},
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class SqliteReaderDamage : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override { TALVEX_REQUIRE_SQLITE_FIXTURES(); }
};

TEST_P(SqliteReaderDamage, EndsTheReadWithItsError) {
  const DamageCase& c = GetParam();
  std::string bytes = testing::ReadSqliteFixture("damage_base");
  // The layout is taken from the intact bytes before any damage is applied.
  const Layout layout = findLayout(bytes);
  PageBytes p(bytes, kDamagePageSize);
  c.damage(bytes, p, layout);
  auto db = openSQLiteBytes(bytes);
  // Each case leaves the header valid, so the open succeeds and the error must come from
  // tableRows.
  ASSERT_TRUE(db.ok()) << db.error().message();
  auto rows = db->tableRows(c.table);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().message(), c.message(layout));
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteReaderDamage, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return caseName(info.param.name); });

TEST(SqliteReaderDamage, IntactBaseReadsCompletely) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  // The intact base reads in full, so each case's error comes from its own change alone.
  expectSameAsSqlite(openFixture("damage_base"), testing::ReadSqliteExpected("damage_base"));
}

}  // namespace
}  // namespace talvex::store
