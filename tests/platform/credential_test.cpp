/*
 * Tests the credential calls. ProtectCredential returns Base64 text of protected bytes and
 * UnprotectCredential reverses it, with empty text standing for an empty password in both
 * directions; ProtectBytes and UnprotectBytes do the same on raw bytes without Base64. Failures
 * carry a message prefix plus the cause reported by the decoder or the system.
 */
#include "platform/credential.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64.hpp"

namespace talvex::platform {
namespace {

// Runs against the real data-protection API on Windows (under Wine in the win64 build) and against
// the test double on linux; the expectations hold for both.

constexpr std::string_view kPasswords[] = {
    "secret",
    "密码 with spaces and 中文",
    "a",
    "<>&\"'\\",
};

TEST(ProtectCredential, RoundTripsPasswords) {
  std::string longPassword(2000, 'x');
  // The length argument keeps the embedded NUL, so the round trip must not stop at the first zero
  // byte.
  std::string withNul("a\0b", 3);
  std::vector<std::string> passwords(std::begin(kPasswords), std::end(kPasswords));
  passwords.push_back(longPassword);
  passwords.push_back(withNul);
  for (const std::string& password : passwords) {
    auto text = ProtectCredential(password);
    ASSERT_TRUE(text.ok()) << text.error().message();
    auto back = UnprotectCredential(*text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, password);
  }
}

TEST(ProtectCredential, GivesStandardBase64ThatDoesNotShowThePassword) {
  auto text = ProtectCredential("hunter2");
  ASSERT_TRUE(text.ok());
  // The plain password must not appear anywhere in the output.
  EXPECT_EQ(text->find("hunter2"), std::string::npos);
  EXPECT_TRUE(DecodeBase64(*text).ok()) << *text;
  const std::string_view plainBase64 = "aHVudGVyMg==";
  // The output must differ from the plain Base64 of the password, so encoding alone would not
  // pass.
  EXPECT_NE(*text, plainBase64);
}

TEST(ProtectCredential, EmptyPasswordGivesEmptyText) {
  auto text = ProtectCredential("");
  ASSERT_TRUE(text.ok());
  // An empty password gives empty text rather than protected bytes.
  EXPECT_EQ(*text, "");
}

TEST(UnprotectCredential, EmptyTextGivesEmptyPassword) {
  auto password = UnprotectCredential("");
  ASSERT_TRUE(password.ok());
  EXPECT_EQ(*password, "");
}

TEST(UnprotectCredential, RejectsTextThatIsNotBase64) {
  auto password = UnprotectCredential("not base64!");
  ASSERT_FALSE(password.ok());
  // Offset 3 is the first blank; the decoder's own message follows the prefix, and the decoder
  // error is kept as the cause.
  EXPECT_EQ(password.error().message(), "密文 Base64 无效: illegal base64 data at input byte 3");
  ASSERT_NE(password.error().cause(), nullptr);
}

TEST(UnprotectCredential, RejectsDataThisMachineDidNotProtect) {
  // What a text from another machine looks like here: valid Base64 of bytes the system cannot open.
  std::vector<std::uint8_t> foreign(96);
  // Bytes follow i*7+3 truncated to 8 bits: 3, 10, 17 and so on up to 156 for i = 95, valid Base64
  // once encoded but not protected data.
  for (std::size_t i = 0; i < foreign.size(); ++i) {
    foreign[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  auto password = UnprotectCredential(EncodeBase64(foreign));
  ASSERT_FALSE(password.ok());
  // rfind with position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(password.error().message().rfind("DPAPI 解密失败: ", 0), 0u) << password.error().message();
  ASSERT_NE(password.error().cause(), nullptr);
  EXPECT_FALSE(password.error().cause()->message().empty());
}

TEST(ProtectBytes, RoundTripsRawBytes) {
  const std::vector<std::uint8_t> plain = {0x00, 0xFF, 0x10, 0x80};
  auto protectedBytes = ProtectBytes(plain);
  ASSERT_TRUE(protectedBytes.ok());
  // The protected bytes must differ from the input, so an identity transform fails.
  EXPECT_NE(*protectedBytes, plain);
  auto back = UnprotectBytes(*protectedBytes);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, plain);
}

}  // namespace
}  // namespace talvex::platform
