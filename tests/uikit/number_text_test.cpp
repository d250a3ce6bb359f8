#include "uikit/number_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvex::uikit {
namespace {

TEST(NumberFromText, ReadsDigitsAsTypedWithoutClamping) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  const std::vector<Case> cases{
      {"1080", 1080},
      {"99999", 99999},  // beyond a port's range: the caller refuses it
      {"0", 0},
      {"007", 7},
      {" 42\t", 42},
      {"9223372036854775807", INT64_MAX},
      {"99999999999999999999999", INT64_MAX},  // saturates instead of wrapping
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1,080", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
      {std::string("1\0", 2), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberFromText(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace talvex::uikit
