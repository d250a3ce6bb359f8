// Loading and searching an IPDB region database.
#include "region/db.hpp"

#include <algorithm>

#include "contracts/text.hpp"
#include "region/detail/metadata_json.hpp"
#include "region/errors.hpp"

namespace talvex::region {
namespace {

using contracts::Error;

constexpr std::size_t kNodeSize = 8;
constexpr std::size_t kRecordLengthSize = 2;
// IPv4 data sits under the IPv4-mapped IPv6 prefix ::ffff:0:0/96.
constexpr int kMappedPrefixZeros = 80;
constexpr int kMappedPrefixBits = 96;

Error fail(std::string_view text) { return Error(std::string(text)); }

// Big-endian; callers check that offset + 4 lies within `bytes`.
std::uint32_t readBE32(std::span<const std::byte> bytes, std::size_t offset) {
  const auto b = [&](std::size_t i) { return std::to_integer<std::uint32_t>(bytes[offset + i]); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The mapped form is ten zero bytes, then two 0xFF bytes, then the four IPv4 bytes.
bool isIPv4Mapped(std::span<const std::uint8_t> address) {
  return address.size() == 16 && std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xFF && address[11] == 0xFF;
}

// The split-record position of `field` in language "CN"; nullopt when `Fields` lacks it.
std::optional<std::int64_t> positionOf(const Metadata& m, std::string_view field) {
  // The CN language gives the first index of its block, and Fields gives the order within it. With
  // Languages {CN: 3} and Fields [country_name, region_name, city_name], city_name is at 3 + 2 =
  // 5; without a CN entry the block starts at 0.
  const auto it = std::find(m.Fields.begin(), m.Fields.end(), field);
  if (it == m.Fields.end()) return std::nullopt;
  const auto language = m.Languages.find("CN");
  const std::int64_t first = language == m.Languages.end() ? 0 : language->second;
  return first + (it - m.Fields.begin());
}

std::string_view fieldAt(const std::vector<std::string_view>& parts, std::optional<std::int64_t> position) {
  // A negative position, or one past the parts of a record with fewer TAB-separated values, gives
  // an empty field instead of failing.
  if (!position || *position < 0 || static_cast<std::uint64_t>(*position) >= parts.size()) return {};
  return parts[static_cast<std::size_t>(*position)];
}

}  // namespace

contracts::Result<DB> LoadBytes(std::span<const std::byte> file) {
  if (file.size() < 8) return fail(kErrTooSmall);
  const auto metaLength = static_cast<std::int32_t>(readBE32(file, 0));
  // Read as signed, so a length with its top bit set turns negative and fails the < 1 test; the
  // upper bound keeps the metadata inside the bytes after the length word.
  if (metaLength < 1 || static_cast<std::uint64_t>(metaLength) > file.size() - 4) return fail(kErrMetadataInvalid);
  const auto* metaText = reinterpret_cast<const char*>(file.data() + 4);
  std::optional<Metadata> meta = detail::parseMetadata(std::string_view(metaText, static_cast<std::size_t>(metaLength)));
  if (!meta) return fail(kErrMetadataUnreadable);
  const std::uint64_t dataStart = 4 + static_cast<std::uint64_t>(metaLength);
  // The file must end exactly where the data part of total_size bytes ends, and a trie without
  // nodes is rejected.
  if (meta->NodeCount <= 0 || meta->TotalSize < 0 ||
      file.size() != dataStart + static_cast<std::uint64_t>(meta->TotalSize)) {
    return fail(kErrSizeMismatch);
  }
  std::vector<std::byte> data(file.begin() + static_cast<std::ptrdiff_t>(dataStart), file.end());
  DB db(std::move(*meta), std::move(data));

  std::uint64_t node = 0;
  // Follows 80 zero bits, then 16 one bits, to the node of ::ffff:0:0/96. If a child stops being a
  // node early, v4Offset_ is that number, and an IPv4 walk starting there reads no node.
  for (int i = 0; i < kMappedPrefixBits && node < db.nodeCount_; ++i) {
    contracts::Result<std::uint64_t> child = db.readNode(node, i < kMappedPrefixZeros ? 0 : 1);
    // A child slot outside the data fails the whole load with kErrNodeOutOfRange.
    if (!child) return std::move(child).error();
    node = *child;
  }
  db.v4Offset_ = node;
  return db;
}

DB::DB(Metadata metadata, std::vector<std::byte> data)
    : metadata_(std::move(metadata)),
      data_(std::move(data)),
      nodeCount_(static_cast<std::uint64_t>(metadata_.NodeCount)),
      countryAt_(positionOf(metadata_, "country_name")),
      regionAt_(positionOf(metadata_, "region_name")),
      cityAt_(positionOf(metadata_, "city_name")) {}

contracts::Result<std::uint64_t> DB::readNode(std::uint64_t node, int bit) const {
  // Node numbers come from 4-byte child numbers, so the offset cannot overflow.
  const std::uint64_t offset = node * kNodeSize + static_cast<std::uint64_t>(bit) * 4;
  if (offset + 4 > data_.size()) return fail(kErrNodeOutOfRange);
  return std::uint64_t{readBE32(data_, static_cast<std::size_t>(offset))};
}

contracts::Result<std::string_view> DB::resolve(std::uint64_t node) const {
  // Only numbers above the node count name records, and child numbers have 32 bits, so the node
  // count is below 2^32 here and the offset cannot overflow or go negative.
  const std::uint64_t offset = node - nodeCount_ + nodeCount_ * kNodeSize;
  if (offset + kRecordLengthSize > data_.size()) return fail(kErrRecordOutOfRange);
  const std::size_t at = static_cast<std::size_t>(offset);
  const std::size_t length = (std::to_integer<std::size_t>(data_[at]) << 8) | std::to_integer<std::size_t>(data_[at + 1]);
  // A length that runs past the end of the data marks the record as damaged.
  if (length > data_.size() - at - kRecordLengthSize) return fail(kErrRecordDamaged);
  return std::string_view(reinterpret_cast<const char*>(data_.data() + at + kRecordLengthSize), length);
}

std::string DB::Lookup(std::span<const std::uint8_t> address) const {
  if (address.size() == 4 || isIPv4Mapped(address)) {
    // IPVersion bit value 1 marks IPv4 data and bit value 2 marks IPv6; without the needed bit the
    // answer is unknown.
    if ((metadata_.IPVersion & 1) == 0) return std::string(kUnknownRegion);
    // Only the last four bytes are walked, whether the address came as 4 bytes or in the mapped
    // 16-byte form.
    return walk(v4Offset_, address.last(4));
  }
  // Any other length, such as 5 bytes, answers unknown.
  if (address.size() != 16 || (metadata_.IPVersion & 2) == 0) return std::string(kUnknownRegion);
  return walk(0, address);
}

std::string DB::walk(std::uint64_t node, std::span<const std::uint8_t> bits) const {
  // The walk stops as soon as the number is the node count or more: the node count itself means
  // "no data", and stepping "into" it would read the first bytes of the record pool as a node.
  const std::size_t bitCount = bits.size() * 8;
  for (std::size_t i = 0; i < bitCount && node < nodeCount_; ++i) {
    // Most significant bit first: i = 9 reads the second byte's second-highest bit.
    const int bit = (bits[i / 8] >> (7 - i % 8)) & 1;
    contracts::Result<std::uint64_t> child = readNode(node, bit);
    if (!child) return std::string(kUnknownRegion);
    node = *child;
  }
  // Also reached when every bit is used while still on a node, or when the walk ends on the "no
  // data" number.
  if (node <= nodeCount_) return std::string(kUnknownRegion);
  contracts::Result<std::string_view> record = resolve(node);
  if (!record) return std::string(kUnknownRegion);
  return answer(*record);
}

std::string DB::answer(std::string_view record) const {
  const std::vector<std::string_view> parts = contracts::Split(record, "\t");
  // Region and city are joined as they stand: region "A" and city "B" answer "AB"; the country is
  // used only when both are blank.
  std::string regionCity(fieldAt(parts, regionAt_));
  regionCity += fieldAt(parts, cityAt_);
  if (!contracts::IsBlank(regionCity)) return regionCity;
  const std::string_view country = fieldAt(parts, countryAt_);
  if (!contracts::IsBlank(country)) return std::string(country);
  return std::string(kUnknownRegion);
}

}  // namespace talvex::region
