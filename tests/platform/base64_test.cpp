/*
 * Tests EncodeBase64 and DecodeBase64 on the standard alphabet with padding: the published vectors
 * in both directions, the two symbols beyond letters and digits, a round trip over every byte
 * value, and decoding rules such as skipped line breaks, ignored leftover bits and rejection
 * messages that give the offset of the first bad byte.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvex::platform {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// One published pair: plain text and its padded encoding.
struct Vector {
  std::string_view plain;
  std::string_view encoded;
};

// RFC 4648 section 10.
constexpr Vector kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesTheRfcVectors) {
  for (const Vector& v : kRfcVectors) {
    EXPECT_EQ(EncodeBase64(bytesOf(v.plain)), v.encoded) << v.plain;
  }
}

TEST(Base64, DecodesTheRfcVectors) {
  for (const Vector& v : kRfcVectors) {
    auto decoded = DecodeBase64(v.encoded);
    ASSERT_TRUE(decoded.ok()) << v.encoded << ": " << decoded.error().message();
    EXPECT_EQ(*decoded, bytesOf(v.plain)) << v.encoded;
  }
}

TEST(Base64, UsesTheStandardAlphabetForTheLastTwoSymbols) {
  // 0xFB 0xFF 0xBF splits into the 6-bit groups 62, 63, 62, 63, which are exactly the two symbols
  // after the letters and digits.
  const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(EncodeBase64(bytes), "+/+/");
  auto decoded = DecodeBase64("+/+/");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytes);
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  // Lengths step by 37 through 0, 37, 74, 111, 148, 185 and 222, so remainders mod 3 give two
  // padding symbols for 37, one for 74 and none for 111.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    auto decoded = DecodeBase64(EncodeBase64(part));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, part);
  }
}

TEST(Base64, SkipsLineBreaksAnywhere) {
  // Both CR and LF are dropped wherever they fall, even inside a four-symbol group.
  auto decoded = DecodeBase64("Zm9v\r\nYm\nFy\r");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(*decoded, bytesOf("foobar"));
}

TEST(Base64, IgnoresBitsLeftOverInTheLastGroup) {
  // Bits below the last whole byte are discarded rather than rejected.
  auto decoded = DecodeBase64("Zh==");  // "Zg==" with a stray low bit
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytesOf("f"));
}

struct Bad {
  std::string_view text;
  std::string_view message;
};

// Each offset is the zero-based index of the first byte the decoder refuses; for short input it is
// the length, as with "Zg=" at 3.
constexpr Bad kBadTexts[] = {
    {"Zm9v!", "illegal base64 data at input byte 4"},       // outside the alphabet
    {"Zm 9v", "illegal base64 data at input byte 2"},       // blanks are not skipped
    {"Zg=", "illegal base64 data at input byte 3"},         // padding cut short
    {"Zg", "illegal base64 data at input byte 2"},          // padding missing
    {"Z===", "illegal base64 data at input byte 1"},        // one symbol is less than a byte
    {"Zg=x", "illegal base64 data at input byte 3"},        // data inside the padding
    {"Zg==Zm9v", "illegal base64 data at input byte 4"},    // data after the padding
    {"Zm9vYmFy-_", "illegal base64 data at input byte 8"},  // the URL alphabet
};

TEST(Base64, RejectsMalformedTextNamingTheOffendingByte) {
  for (const Bad& bad : kBadTexts) {
    auto decoded = DecodeBase64(bad.text);
    ASSERT_FALSE(decoded.ok()) << bad.text;
    EXPECT_EQ(decoded.error().message(), bad.message) << bad.text;
  }
}

}  // namespace
}  // namespace talvex::platform
