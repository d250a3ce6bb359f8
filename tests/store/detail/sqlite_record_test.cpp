/*
 * Tests the SQLite record helpers one layer at a time. sqliteVarint reads the header's
 * variable-length integers, and serialSize maps a serial type to its content length. decodeSigned
 * and decodeText turn content bytes into values, and decodeValue chooses among them by serial
 * type. decodeRecord combines all of these to read a header of serial types followed by the column
 * contents. Damaged records must fail with a specific message instead of reading past the payload
 * or allocating a huge buffer.
 */
#include "store/detail/sqlite_record.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace talvex::store::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A case's name as a test name: letters and digits kept, everything else an underscore.
std::string caseName(std::string_view name) {
  // gtest allows only letters, digits and underscores in parameterised test names, so spaces,
  // commas and colons in the case names become '_'. Two names that differ only in such characters
  // would collide.
  std::string out;
  for (char c : name) {
    // The cast keeps std::isalnum defined for bytes above 0x7F, which a plain char may hold as a
    // negative value.
    out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return out;
}

// length is the number of bytes consumed. complete is false when the data ran out before a
// terminating byte, and value then holds the bits gathered so far.
struct VarintCase {
  std::string_view name;
  Bytes data;
  std::uint64_t value;
  std::size_t length;
  bool complete;
};

// Three-byte trace: 0x82 has its high bit set and gives group 2, 0x80 gives group 0, and 0x01 ends
// the number, so the value is (2 << 14) | (0 << 7) | 1. In the first case reading stops at 0x7F,
// so 0xFF is never read. In the nine-byte case eight continuation bytes are followed by a ninth
// that contributes all eight bits (0x81), and 0x05 is left unread.
const VarintCase kVarintCases[] = {
    {"one byte", {0x7F, 0xFF}, 0x7F, 1, true},
    {"zero", {0x00}, 0, 1, true},
    {"two bytes, high group first", {0x81, 0x00}, 0x80, 2, true},
    {"three bytes", {0x82, 0x80, 0x01}, (2u << 14) | 1, 3, true},
    {"nine bytes: the ninth gives all its eight bits",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     std::numeric_limits<std::uint64_t>::max(), 9, true},
    {"nine bytes: a high bit in the ninth is data, not a continuation",
     {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x05}, 0x81, 9, true},
    {"cut off: the bits read so far", {0x81, 0x82}, (1u << 7) | 2, 2, false},
    {"empty data", {}, 0, 0, false},
};

class SqliteVarint : public ::testing::TestWithParam<VarintCase> {};

TEST_P(SqliteVarint, ReadsBigEndianSevenBitGroups) {
  const VarintCase& c = GetParam();
  const SQLiteVarintRead r = sqliteVarint(c.data);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.complete, c.complete);
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteVarint, ::testing::ValuesIn(kVarintCases), [](const auto& info) {
  return caseName(info.param.name);
});

// Types 0, 8 and 9 have no content. Types 1 to 6 are integers of 1, 2, 3, 4, 6 and 8 bytes, and 7
// is an 8-byte float. Types 10 and 11 also give zero here. From 12 on, even types are blobs of
// (N-12)/2 bytes and odd types are text of (N-13)/2 bytes, so 200 and 201 both give 94. The 2^62
// case checks that the formula holds for an extreme type.
TEST(SerialSize, FollowsTheRecordFormatsTable) {
  const struct {
    std::uint64_t type;
    std::uint64_t size;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 8}, {7, 8}, {8, 0}, {9, 0}, {10, 0}, {11, 0},
               {12, 0}, {13, 0}, {14, 1}, {15, 1}, {200, 94}, {201, 94},
               {std::uint64_t{1} << 62, ((std::uint64_t{1} << 62) - 12) / 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(serialSize(c.type), c.size) << "serial type " << c.type;
  }
}

// The top bit of the first byte is the sign at every width, so 0x80 alone is -128 but 0x80 0x00
// 0x00 is -8388608. Widths of 1, 2, 3, 4, 6 and 8 bytes, the integer sizes of serial types 1 to 6,
// are covered, including both 64-bit limits.
TEST(DecodeSigned, SignExtendsEveryWidth) {
  const struct {
    Bytes bytes;
    std::int64_t value;
  } cases[] = {
      {{0x7F}, 127},
      {{0x80}, -128},
      {{0xFF, 0xFE}, -2},
      {{0x7F, 0xFF, 0xFF}, 8388607},
      {{0x80, 0x00, 0x00}, -8388608},
      {{0x80, 0x00, 0x00, 0x00}, std::numeric_limits<std::int32_t>::min()},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 140737488355327},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, std::numeric_limits<std::int64_t>::min()},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeSigned(c.bytes), c.value) << c.bytes.size() << " bytes";
  }
}

// UTF-8 bytes are copied as they stand, even when invalid, and any encoding other than the two
// UTF-16 constants reads as UTF-8. UTF-16 code units are combined in the given byte order,
// surrogate pairs become one code point, an odd trailing byte is dropped and an unpaired surrogate
// becomes U+FFFD.
TEST(DecodeText, ReadsTheDatabasesEncoding) {
  const struct {
    std::string_view name;
    Bytes bytes;
    int encoding;
    std::string text;
  } cases[] = {
      {"UTF-8 as it stands", {0xE4, 0xB8, 0xAD, 'a'}, kSqliteUtf8, "中a"},
      {"UTF-8 is not repaired", {'a', 0xFF}, kSqliteUtf8, "a\xFF"},
      {"an unknown encoding reads as UTF-8", {'o', 'k'}, 7, "ok"},
      {"UTF-16 little-endian", {0x2D, 0x4E, 'a', 0x00}, kSqliteUtf16le, "中a"},
      {"UTF-16 big-endian", {0x4E, 0x2D, 0x00, 'a'}, kSqliteUtf16be, "中a"},
      // U+1F600 is the surrogate pair D83D DE00.
      {"a surrogate pair, little-endian", {0x3D, 0xD8, 0x00, 0xDE}, kSqliteUtf16le, "\U0001F600"},
      {"a surrogate pair, big-endian", {0xD8, 0x3D, 0xDE, 0x00}, kSqliteUtf16be, "\U0001F600"},
      {"a last odd byte is ignored", {'a', 0x00, 'b'}, kSqliteUtf16le, "a"},
      {"a lone surrogate becomes U+FFFD", {0x3D, 0xD8, 'x', 0x00}, kSqliteUtf16le, "\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeText(c.bytes, c.encoding), c.text) << c.name;
  }
}

// Types 0, 10 and 11 give NULL, while 8 and 9 give the integers 0 and 1 without reading content.
// Type 5 reads six bytes as a signed integer and type 7 reads eight bytes as a double. Types 16
// and 17 read the same two bytes as a blob and as text, with even versus odd deciding which.
TEST(DecodeValue, TurnsEachSerialTypeIntoItsKind) {
  EXPECT_EQ(decodeValue(0, {}, kSqliteUtf8), SQLiteValue());
  EXPECT_EQ(decodeValue(10, {}, kSqliteUtf8), SQLiteValue());
  EXPECT_EQ(decodeValue(11, {}, kSqliteUtf8), SQLiteValue());
  EXPECT_EQ(decodeValue(8, {}, kSqliteUtf8), SQLiteValue(std::int64_t{0}));
  EXPECT_EQ(decodeValue(9, {}, kSqliteUtf8), SQLiteValue(std::int64_t{1}));
  const Bytes fiveBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(decodeValue(5, fiveBytes, kSqliteUtf8), SQLiteValue(std::int64_t{-2}));
  // 1.5 is 0x3FF8000000000000.
  const Bytes onePointFive = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(decodeValue(7, onePointFive, kSqliteUtf8), SQLiteValue(1.5));
  const Bytes ab = {'a', 'b'};
  EXPECT_EQ(decodeValue(16, ab, kSqliteUtf8), SQLiteValue(SQLiteBlob{'a', 'b'}));
  EXPECT_EQ(decodeValue(17, ab, kSqliteUtf8), SQLiteValue(std::string("ab")));
}

// The header size counts its own varint, so header bytes 1 to 5 hold the five serial types and
// content starts at offset 6 in column order. Types 0 and 9 consume no content bytes, so the -2
// byte belongs to column 1 and "hi" to column 3.
TEST(DecodeRecord, ReadsHeaderThenContents) {
  const Bytes payload = {
      0x06,                    // header size: 6 bytes, this one included
      0x00,                    // column 0: NULL
      0x01,                    // column 1: 1-byte integer
      0x09,                    // column 2: the integer 1, no content
      0x11,                    // column 3: text of (17 - 13) / 2 = 2 bytes
      0x0E,                    // column 4: byte string of (14 - 12) / 2 = 1 byte
      0xFE,                    // column 1 content: -2
      'h', 'i',                // column 3 content
      0xAB,                    // column 4 content
  };
  auto row = decodeRecord(payload, kSqliteUtf8);
  ASSERT_TRUE(row.ok()) << row.error().message();
  const SQLiteRow expected = {SQLiteValue(), std::int64_t{-2}, std::int64_t{1}, std::string("hi"), SQLiteBlob{0xAB}};
  EXPECT_EQ(*row, expected);
}

// Header size 1 covers only the size byte itself, so no serial types follow and the row is empty
// rather than an error.
TEST(DecodeRecord, AHeaderOfOnlyItsSizeHasNoColumns) {
  const Bytes payload = {0x01};
  auto row = decodeRecord(payload, kSqliteUtf8);
  ASSERT_TRUE(row.ok());
  EXPECT_TRUE(row->empty());
}

// Only the one serial type in the header is decoded, so the two trailing bytes are never read and
// cause no error.
TEST(DecodeRecord, ContentBeyondTheDeclaredColumnsIsIgnored) {
  const Bytes payload = {0x02, 0x01, 0x05, 0x99, 0x99};  // one 1-byte integer, then two stray bytes
  auto row = decodeRecord(payload, kSqliteUtf8);
  ASSERT_TRUE(row.ok());
  EXPECT_EQ(*row, SQLiteRow{std::int64_t{5}});
}

struct BadRecordCase {
  std::string_view name;
  Bytes payload;
  std::string message;
};

// The four header cases share one message: no size, a size of zero, a size beyond the payload, or
// a size varint that never ends. In the negative case nine 0xFF bytes set all 64 bits, which read
// as signed is -1. Serial type 0x7F is text of (127-13)/2 = 57 bytes, with only one byte present.
// In the huge case the varint gives 2^62 + 13, which is odd, so the text length is 2^61.
const BadRecordCase kBadRecords[] = {
    {"empty payload", {}, "SQLite 记录头无效"},
    {"header size 0", {0x00, 0x01}, "SQLite 记录头无效"},
    {"header size beyond the payload", {0x05, 0x01, 0x01}, "SQLite 记录头无效"},
    {"header size varint cut off", {0x81}, "SQLite 记录头无效"},
    {"serial type cut off at the header's end", {0x03, 0x01, 0x81, 0x00}, "SQLite 序列类型无效"},
    {"serial type negative as a 64-bit number",
     {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "非法序列类型: -1"},
    {"integer content beyond the payload", {0x02, 0x06, 0x00, 0x00}, "SQLite 列数据越界"},
    {"text content beyond the payload", {0x02, 0x7F, 'a'}, "SQLite 列数据越界"},
    // A text claiming 2^61 bytes must be refused, not allocated.
    {"huge text", {0x0A, 0xA0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x0D}, "SQLite 列数据越界"},
};

class DecodeRecordRejects : public ::testing::TestWithParam<BadRecordCase> {};

// The exact message is compared, so rewording any error breaks these cases.
TEST_P(DecodeRecordRejects, DamagedRecord) {
  auto row = decodeRecord(GetParam().payload, kSqliteUtf8);
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeRecordRejects, ::testing::ValuesIn(kBadRecords), [](const auto& info) {
  return caseName(info.param.name);
});

}  // namespace
}  // namespace talvex::store::detail
