// SQLite's record format: how a payload turns into column values.
#include "store/detail/sqlite_record.hpp"

#include <bit>
#include <vector>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "store/detail/sqlite_errors.hpp"

namespace talvex::store::detail {

namespace {

// The ninth byte gives all 8 of its bits, so 7 * 8 + 8 = 64 bits in total.
constexpr std::size_t kMaxVarintLength = 9;

// The serial types of a record header; `header` is the part after the header-size varint.
contracts::Result<std::vector<std::uint64_t>> readSerialTypes(std::span<const std::uint8_t> header) {
  std::vector<std::uint64_t> types;
  // Every serial type takes at least one byte, so the header's length bounds the count.
  types.reserve(header.size());
  while (!header.empty()) {
    const SQLiteVarintRead t = sqliteVarint(header);
    if (!t.complete) {
      return contracts::Error(std::string(kSqliteBadSerialType));
    }
    // A type of 2^63 or more is refused. The message shows it as the negative number the signed
    // cast produces.
    if (static_cast<std::int64_t>(t.value) < 0) {
      return contracts::Errorf(kSqliteIllegalSerialTypeFormat, static_cast<std::int64_t>(t.value));
    }
    types.push_back(t.value);
    header = header.subspan(t.length);
  }
  return types;
}

}  // namespace

std::uint64_t readUnsigned(std::span<const std::uint8_t> bytes) noexcept {
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) {
    // Big-endian accumulation: bytes 01 02 give 0x0102 = 258.
    v = (v << 8) | b;
  }
  return v;
}

SQLiteVarintRead sqliteVarint(std::span<const std::uint8_t> data) noexcept {
  SQLiteVarintRead out;
  // The loop stops at the end of the data or after 9 bytes. Running out of data first returns with
  // complete still false.
  for (std::size_t i = 0; i < data.size() && i < kMaxVarintLength; ++i) {
    const std::uint8_t b = data[i];
    out.length = i + 1;
    if (i == kMaxVarintLength - 1) {
      out.value = (out.value << 8) | b;
      out.complete = true;
      return out;
    }
    // Bytes 0x81 0x00 give (1 << 7) | 0 = 128 with length 2.
    out.value = (out.value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      out.complete = true;
      return out;
    }
  }
  return out;
}

std::uint64_t serialSize(std::uint64_t serialType) noexcept {
  switch (serialType) {
    case 0:
    case 8:
    case 9:
    case 10:
    case 11:
      return 0;
    case 1:
    case 2:
    case 3:
    case 4:
      return serialType;
    case 5:
      return 6;
    case 6:
    case 7:
      return 8;
    default:
      // Type 13 gives (13 - 13) / 2 = 0, an empty text; type 19 gives a 3-byte text; type 14 gives
      // a 1-byte blob.
      return serialType % 2 == 0 ? (serialType - 12) / 2 : (serialType - 13) / 2;
  }
}

std::int64_t decodeSigned(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) {
    return 0;
  }
  const std::uint64_t raw = readUnsigned(bytes);
  // With 3 bytes FF FF FE, unused is 40. Shifting left by 40 puts the sign bit on top, and the
  // arithmetic shift back gives -2. Eight bytes are returned directly because shifting by 64 is
  // undefined.
  const unsigned unused = 64 - 8 * static_cast<unsigned>(bytes.size());
  if (unused == 0) {
    return static_cast<std::int64_t>(raw);
  }
  // Shift the sign bit to the top and back with an arithmetic shift.
  return static_cast<std::int64_t>(raw << unused) >> unused;
}

std::string decodeText(std::span<const std::uint8_t> bytes, int encoding) {
  if (encoding != kSqliteUtf16le && encoding != kSqliteUtf16be) {
    return std::string(bytes.begin(), bytes.end());
  }
  const bool little = encoding == kSqliteUtf16le;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The condition i + 1 < size leaves out a final odd byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<char16_t>(little ? bytes[i] : bytes[i + 1]);
    const auto hi = static_cast<char16_t>(little ? bytes[i + 1] : bytes[i]);
    // In little-endian order the bytes 41 00 give the unit 0x0041 ('A').
    units.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return contracts::Utf16ToUtf8(units);
}

SQLiteValue decodeValue(std::uint64_t serialType, std::span<const std::uint8_t> content, int encoding) {
  switch (serialType) {
    case 0:
    case 10:
    case 11:
      return std::monostate{};
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return decodeSigned(content);
    case 7:
      // Type 7 is a big-endian IEEE double, so its 8 bytes are reinterpreted as one.
      return std::bit_cast<double>(readUnsigned(content));
    case 8:
      // Types 8 and 9 have no content bytes; the type itself is the value.
      return std::int64_t{0};
    case 9:
      return std::int64_t{1};
    default:
      if (serialType % 2 == 0) {
        return SQLiteBlob(content.begin(), content.end());
      }
      return decodeText(content, encoding);
  }
}

contracts::Result<SQLiteRow> decodeRecord(std::span<const std::uint8_t> payload, int encoding) {
  const SQLiteVarintRead headerSize = sqliteVarint(payload);
  // The header size must cover at least its own varint and must fit in the payload. Without the
  // last test, headerEnd - headerSize.length below would wrap around.
  if (!headerSize.complete || headerSize.value < 1 || headerSize.value > payload.size() ||
      headerSize.value < headerSize.length) {
    return contracts::Error(std::string(kSqliteBadRecordHeader));
  }
  const auto headerEnd = static_cast<std::size_t>(headerSize.value);
  auto types = readSerialTypes(payload.subspan(headerSize.length, headerEnd - headerSize.length));
  if (!types.ok()) {
    return std::move(types).error();
  }

  SQLiteRow row;
  // The number of types is bounded by the header's length, and so by the payload's size.
  row.reserve(types->size());
  std::size_t offset = headerEnd;
  for (std::uint64_t type : *types) {
    const std::uint64_t size = serialSize(type);
    // The size is compared with the bytes left rather than summed with offset, so a huge text or
    // blob size cannot overflow. Offset never passes the payload's end.
    if (size > payload.size() - offset) {
      return contracts::Error(std::string(kSqliteColumnOutOfRange));
    }
    const auto n = static_cast<std::size_t>(size);
    row.push_back(decodeValue(type, payload.subspan(offset, n), encoding));
    offset += n;
  }
  return row;
}

}  // namespace talvex::store::detail
