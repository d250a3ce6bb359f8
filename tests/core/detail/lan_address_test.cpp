/*
 * Checks ipFromMac. It takes a MAC beginning 00:50:56 with ":" or "-" separators and surrounding
 * blanks, and turns it into an address under the given prefix only when the fourth byte equals the
 * third argument masked to six bits.
 */
#include "core/detail/lan_address.hpp"

#include <gtest/gtest.h>

namespace talvex::core::detail {
namespace {

TEST(IpFromMac, UsesTheLastByteOfAMatchingVMwareMac) {
  struct {
    const char* mac;
    std::int32_t third;
    std::optional<std::string> want;
  } cases[] = {
      {"00:50:56:10:00:23", 80, "192.168.80.35"},       // 80 & 63 = 0x10
      {" 00-50-56-10-aa-fe ", 80, "192.168.80.254"},
      {"00:50:56:2A:00:10", 170, "192.168.80.16"},     // 170 & 63 = 42 = 0x2A
      {"00:50:56:10:00:02", 80, "192.168.80.2"},
      {"00:50:56:10:00:01", 80, std::nullopt},
      {"00:50:56:10:00:00", 80, std::nullopt},
      {"00:50:56:10:00:FF", 80, std::nullopt},
      {"00:50:56:11:00:23", 80, std::nullopt},
      {"00:0C:29:10:00:23", 80, std::nullopt},
      {"00:50:56:10:00:2", 80, std::nullopt},
      {"00:50:56:10:0:023", 80, std::nullopt},
      {"00:50:56:10:00:GG", 80, std::nullopt},
      {"", 80, std::nullopt},
  };
  // For example, third 170 gives 170 & 63 = 42 = 0x2A, and last byte 0x10 gives host 16. Last
  // bytes 0, 1 and 0xFF are refused, and each pair must be exactly two hex digits.
  for (const auto& c : cases) EXPECT_EQ(ipFromMac(c.mac, "192.168.80", c.third), c.want) << c.mac;
}

}  // namespace
}  // namespace talvex::core::detail
