// Dotted decimal octets: the values read, and every shape refused, for four, three and one part.
#include "vm/detail/dotted_ipv4.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvex::vm::detail {
namespace {

struct DottedCase {
  std::string_view text;
  int parts;
  std::optional<std::uint32_t> value;
};

TEST(DottedIPv4, ReadsExactlyThePartsAskedForAndRefusesAnythingElse) {
  const DottedCase cases[] = {
      {"192.168.170.5", 4, 0xC0A8AA05u},
      {"0.0.0.0", 4, 0u},
      {"255.255.255.255", 4, 0xFFFFFFFFu},
      {"010.001.000.009", 4, 0x0A010009u},  // leading zeros are decimal, not octal
      {"192.168.170", 3, 0xC0A8AAu},
      {"7", 1, 7u},
      {"192.168.170", 4, std::nullopt},      // too few
      {"192.168.170.5.1", 4, std::nullopt},  // too many
      {"192.168.170.5", 3, std::nullopt},
      {"1.2", 1, std::nullopt},
      {"256.1.1.1", 4, std::nullopt},        // above 255
      {"1.1.1.0255", 4, std::nullopt},       // four digits
      {"1..1.1", 4, std::nullopt},           // an empty part
      {"1.1.1.", 4, std::nullopt},
      {".1.1.1", 4, std::nullopt},
      {"", 4, std::nullopt},
      {"", 1, std::nullopt},
      {" 1.1.1.1", 4, std::nullopt},         // no spaces
      {"1.1.1.+1", 4, std::nullopt},         // no sign
      {"1.1.1.a", 4, std::nullopt},
      {"１.1.1.1", 4, std::nullopt},         // ASCII digits only
  };
  for (const DottedCase& c : cases) {
    EXPECT_EQ(parseDottedIPv4(c.text, c.parts), c.value) << '"' << c.text << "\" as " << c.parts << " parts";
  }
}

}  // namespace
}  // namespace talvex::vm::detail
