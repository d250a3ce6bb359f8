/*
 * Tests GenerateMAC. It formats six bytes as upper-case hex pairs joined by dashes and forces the
 * first byte to be locally administered and unicast. When its RandomSource fails or is empty, it
 * uses the clock instead. fixedSource supplies set bytes and failingSource returns an error, while
 * macValue packs the text back into a number for comparison with clock readings.
 */
#include "core/mac_address.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/error.hpp"
#include "contracts/time.hpp"

namespace talvex::core {
namespace {

using contracts::Status;

// Six upper-case hex pairs joined by "-".
bool isMacText(std::string_view text) {
  // 17 is six two-character pairs plus five dashes.
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    // Positions 2, 5, 8, 11 and 14 must be dashes, and every other position an upper-case hex
    // digit.
    if (i % 3 == 2 ? c != '-' : !hex) return false;
  }
  return true;
}

// Hands out `bytes` and remembers how many were asked for.
RandomSource fixedSource(std::array<std::uint8_t, 6> bytes, std::size_t* asked = nullptr) {
  return [bytes, asked](std::span<std::byte> out) -> Status {
    if (asked != nullptr) *asked = out.size();
    // At most six bytes are copied, however many are asked for.
    for (std::size_t i = 0; i < out.size() && i < bytes.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
    return {};
  };
}

Status failingSource(std::span<std::byte>) { return contracts::Error("no entropy"); }

std::uint64_t macValue(std::string_view mac) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    value |= std::stoull(std::string(mac.substr(i * 3, 2)), nullptr, 16) << (8 * i);  // first pair lowest
  }
  return value;
}

TEST(GenerateMAC, GivesLocallyAdministeredUnicastAddresses) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string mac = GenerateMAC();
    ASSERT_TRUE(isMacText(mac)) << mac;
    // A second character of 2, 6, A or E means the first byte has bit 1 set and bit 0 clear.
    EXPECT_NE(std::string_view("26AE").find(mac[1]), std::string_view::npos) << mac;
    seen.insert(mac);
  }
  EXPECT_GT(seen.size(), 495u);  // 48 random bits: a repeat in 500 draws is all but impossible
}

TEST(GenerateMAC, WritesTheSourcesBytesWithTheFirstByteMarked) {
  struct {
    std::array<std::uint8_t, 6> bytes;
    const char* want;
  } cases[] = {
      {{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "0A-1B-2C-3D-4E-5F"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "02-00-00-00-00-00"},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "02-FF-FF-FF-FF-FF"},  // multicast bit cleared
      {{0x03, 0x10, 0x20, 0x30, 0x40, 0x50}, "02-10-20-30-40-50"},
      {{0xFF, 0xA0, 0x0B, 0xC0, 0x0D, 0xE0}, "FE-A0-0B-C0-0D-E0"},
      {{0x5C, 0x01, 0x02, 0x03, 0x04, 0x05}, "5E-01-02-03-04-05"},
  };
  // Only the two low bits of the first byte change: 0x5C becomes 0x5E, 0xFF becomes 0xFE and 0x03
  // becomes 0x02.
  for (const auto& c : cases) EXPECT_EQ(GenerateMAC(fixedSource(c.bytes)), c.want) << c.want;
}

TEST(GenerateMAC, AsksTheSourceForSixBytes) {
  std::size_t asked = 0;
  (void)GenerateMAC(fixedSource({}, &asked));
  EXPECT_EQ(asked, 6u);
}

TEST(GenerateMAC, FallsBackToTheClockWhenTheSourceFails) {
  // Both a source that returns an error and an empty RandomSource must take the clock path.
  for (const RandomSource& source : {RandomSource(failingSource), RandomSource()}) {
    // Shifting by 16 keeps the 48 clock bits the address is built from. The MAC read as a number
    // must then lie between the readings taken before and after, with the two marked bits masked
    // on every side.
    const auto before = static_cast<std::uint64_t>(contracts::Now().unixNanos) >> 16;
    const std::string mac = GenerateMAC(source);
    const auto after = static_cast<std::uint64_t>(contracts::Now().unixNanos) >> 16;
    ASSERT_TRUE(isMacText(mac)) << mac;
    EXPECT_NE(std::string_view("26AE").find(mac[1]), std::string_view::npos) << mac;
    // Bits 16 to 63 of the clock, lowest byte first; the low two bits of the first byte are the marks.
    const std::uint64_t value = macValue(mac) & ~std::uint64_t{0x03};
    EXPECT_GE(value, (before & ~std::uint64_t{0x03})) << mac;
    EXPECT_LE(value, (after & ~std::uint64_t{0x03})) << mac;
  }
}

}  // namespace
}  // namespace talvex::core
