// The record format of SQLite 3 files: varints, serial types and the values they introduce, as the
// published file format defines them. Pure functions over bytes; nothing here reads a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "contracts/result.hpp"
#include "store/sqlite_value.hpp"

namespace talvex::store::detail {

// The text encodings of the database header (offset 56); any other value is read as UTF-8.
inline constexpr int kSqliteUtf8 = 1;
inline constexpr int kSqliteUtf16le = 2;
inline constexpr int kSqliteUtf16be = 3;

struct SQLiteVarintRead {
  std::uint64_t value = 0;
  std::size_t length = 0;  // bytes consumed
  bool complete = false;   // false: the data ended before the varint did; value holds the bits so far
};

// Big-endian groups of 7 bits, the high bit set while another byte follows, at most 9 bytes of which
// the ninth gives all 8 of its bits.
SQLiteVarintRead sqliteVarint(std::span<const std::uint8_t> data) noexcept;

// How many content bytes a column of `serialType` takes (serial types 0 to 11 have fixed sizes;
// from 12 on, even types are byte strings and odd ones texts of (type - 12) / 2 or (type - 13) / 2).
std::uint64_t serialSize(std::uint64_t serialType) noexcept;

// Up to 8 big-endian bytes as an unsigned integer (0 for none).
std::uint64_t readUnsigned(std::span<const std::uint8_t> bytes) noexcept;

// 1 to 8 big-endian bytes as a two's-complement integer, sign-extended to 64 bits.
std::int64_t decodeSigned(std::span<const std::uint8_t> bytes) noexcept;

// A text column's bytes as UTF-8: UTF-16 units in the given byte order for encodings 2 and 3 (a last
// odd byte is ignored, surrogate pairs are joined, a lone surrogate becomes U+FFFD); the bytes as they
// stand for every other encoding.
std::string decodeText(std::span<const std::uint8_t> bytes, int encoding);

// The value of one column; `content` holds exactly serialSize(serialType) bytes.
SQLiteValue decodeValue(std::uint64_t serialType, std::span<const std::uint8_t> content, int encoding);

// A whole record: the header-size varint, the serial types up to that size, then the contents in the
// same order. Fails with "SQLite 记录头无效", "SQLite 序列类型无效", "非法序列类型: %d" or
// "SQLite 列数据越界"; never allocates more than the payload's size in values.
contracts::Result<SQLiteRow> decodeRecord(std::span<const std::uint8_t> payload, int encoding);

}  // namespace talvex::store::detail
