// The first-generation ip2region database file.
#include "ip2region_reader.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace talvex::regiondb {
namespace {

// An index block holds start address, end address and data pointer, 4 bytes each.
constexpr std::size_t kIndexBlockSize = 12;
// Skipped before the region text begins.
constexpr std::size_t kCityIdSize = 4;

std::uint32_t readLE32(const std::string& bytes, std::size_t offset) {
  // Testing offset > size first keeps size - offset from wrapping. Example: with size 10 and
  // offset 8, 2 bytes remain, which is fewer than 4, so it throws.
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    throw std::runtime_error("pointer " + std::to_string(offset) + " leaves the file");
  }
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])); };
  // Little-endian: bytes 01 02 03 04 give 0x04030201. The unsigned char cast above stops bytes of
  // 0x80 and up from sign-extending.
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

RegionRange rangeFromText(std::uint32_t start, std::uint32_t end, std::string_view text) {
  std::string_view field[5];
  // At least four bars are needed. Anything after a fifth bar is dropped, and "a|b|c|d" throws at
  // field 3.
  for (int i = 0; i < 5; ++i) {
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos && i < 4) {
      throw std::runtime_error("region text \"" + std::string(text) + "\" has fewer than 5 fields");
    }
    field[i] = text.substr(0, bar);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
  }
  // Fields 1 (area) and 4 (isp) are not used, and a "0" field becomes empty.
  return {start, end, FieldValue(field[0]), FieldValue(field[2]), FieldValue(field[3])};
}

}  // namespace

std::vector<RegionRange> ReadIp2RegionRanges(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::uint32_t first = readLE32(bytes, 0);
  const std::uint32_t last = readLE32(bytes, 4);
  // Example: first 100 and last 124 give blocks at 100, 112 and 124, so the file needs at least
  // 136 bytes.
  if (last < first || (last - first) % kIndexBlockSize != 0 || last + kIndexBlockSize > bytes.size()) {
    throw std::runtime_error(path + ": index pointers do not describe whole blocks inside the file");
  }
  std::vector<RegionRange> ranges;
  for (std::size_t block = first; block <= last; block += kIndexBlockSize) {
    const std::uint32_t start = readLE32(bytes, block);
    const std::uint32_t end = readLE32(bytes, block + 4);
    const std::uint32_t pointer = readLE32(bytes, block + 8);
    if (pointer == 0) continue;  // a range without data
    // Example: pointer 0x1A000200 gives length 26 at offset 512, so the text is 22 bytes starting
    // at 516.
    const std::size_t length = pointer >> 24;
    const std::size_t offset = pointer & 0x00FFFFFF;
    // The length must cover at least the 4-byte city id.
    if (length < kCityIdSize || offset + length > bytes.size()) {
      throw std::runtime_error(path + ": data pointer of block at " + std::to_string(block) + " leaves the file");
    }
    // The view points into `bytes`; FieldValue copies each field into its own string before
    // `bytes` goes away.
    const std::string_view text(bytes.data() + offset + kCityIdSize, length - kCityIdSize);
    ranges.push_back(rangeFromText(start, end, text));
  }
  return ranges;
}

}  // namespace talvex::regiondb
