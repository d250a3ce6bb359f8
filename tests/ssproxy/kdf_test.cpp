/*
 * Pins the password and HKDF key derivations to fixed byte vectors. Each parameterised test calls
 * a helper, asserts that its Result is ok before dereferencing it, and compares the bytes with the
 * hex decoded by FromHex. In the EVP vectors the space falls where one 16-byte MD5 block ends and
 * the next begins. The last test ties ssSubkey to hkdfSha1 rather than to a vector, so it holds
 * for whatever hkdfSha1 yields.
 */
#include "ssproxy/detail/kdf.hpp"

#include <string>

#include <gtest/gtest.h>

#include "hex.hpp"

namespace talvex::ssproxy::detail {
namespace {

using test::FromHex;
using test::Repeat;
using test::Sequence;

struct PasswordKey {
  std::string password;
  std::size_t key_len;
  std::string key_hex;  // MD5 blocks, computed independently with Python's hashlib
};

class EvpBytesToKey : public ::testing::TestWithParam<PasswordKey> {};

TEST_P(EvpBytesToKey, DerivesTheKnownKey) {
  const PasswordKey& c = GetParam();
  // The key grows by whole 16-byte blocks and is then cut to key_len. For 24 the second block is
  // cut after 8 bytes, so the 24-byte and 32-byte keys share their first 24 bytes.
  contracts::Result<std::vector<std::byte>> key = evpBytesToKey(c.password, c.key_len);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, FromHex(c.key_hex));
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, EvpBytesToKey,
    ::testing::Values(
        // One block: MD5("foobar").
        PasswordKey{"foobar", 16, "384b0bd16b867fa3ba51696d735b80b8"},
        // Two blocks cut to 24 and 32 bytes: MD5("foobar") || MD5(MD5("foobar") || "foobar").
        PasswordKey{"foobar", 24, "384b0bd16b867fa3ba51696d735b80b8 568378529614d22d"},
        PasswordKey{"foobar", 32, "384b0bd16b867fa3ba51696d735b80b8 568378529614d22ddb49237d2f60bfdf"},
        // An empty password is MD5 of nothing.
        PasswordKey{"", 16, "d47674ac2c7e54972b55dccb0338e717"},
        PasswordKey{"", 32, "d47674ac2c7e54972b55dccb0338e717 59adb24ef3cdbe0297f05b395827453f"}));

struct HkdfCase {
  const char* name;
  std::vector<std::byte> ikm, salt, info;
  std::size_t length;
  std::string okm_hex;
};

class HkdfSha1 : public ::testing::TestWithParam<HkdfCase> {};

TEST_P(HkdfSha1, MatchesRfc5869) {
  const HkdfCase& c = GetParam();
  // Output comes in 20-byte SHA-1 blocks cut to length. For example, Case4 asks for 42 bytes, so
  // three blocks are made and the last one keeps only 2 bytes.
  contracts::Result<std::vector<std::byte>> okm = hkdfSha1(c.ikm, c.salt, c.info, c.length);
  ASSERT_TRUE(okm.ok());
  EXPECT_EQ(*okm, FromHex(c.okm_hex));
}

// RFC 5869, appendix A, the SHA-1 test cases 4 to 7.
INSTANTIATE_TEST_SUITE_P(
    Rfc5869, HkdfSha1,
    ::testing::Values(
        HkdfCase{"Case4", Repeat(0x0b, 11), Sequence(0x00, 13), Sequence(0xf0, 10), 42,
                 "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896"},
        HkdfCase{"Case5", Sequence(0x00, 80), Sequence(0x60, 80), Sequence(0xb0, 80), 82,
                 "0bd770a74d1160f7c9f12cd5912a06ebff6adcae899d92191fe4305673ba2ffe8fa3f1a4e5ad79f3f334b3b202b2173c"
                 "486ea37ce3d397ed034c7f9dfeb15c5e927336d0441f4c4300e2cff0d0900b52d3b4"},
        // Zero-length salt and info.
        HkdfCase{"Case6", Repeat(0x0b, 22), {}, {}, 42,
                 "0ac1af7002b3d761d1e55298da9d0506b9ae52057220a306e07b6b87e8df21d0ea00033de03984d34918"},
        // Salt not provided: 20 zero bytes.
        HkdfCase{"Case7", Repeat(0x0c, 22), Repeat(0x00, 20), {}, 42,
                 "2c91117204d745f3500d636a62f64f0ab3bae548aa53d423b0d1f27ebba6f5e5673a081d70cce7acfc48"}),
    [](const ::testing::TestParamInfo<HkdfCase>& info) { return std::string(info.param.name); });

// 255 blocks of 20 bytes allow at most 5100 bytes. Asking for 5101 must give a failed Result
// instead of a longer key.
TEST(HkdfSha1, RefusesMoreThan255Blocks) { EXPECT_FALSE(hkdfSha1(Repeat(1, 20), {}, {}, 255 * 20 + 1).ok()); }

TEST(SsSubkey, IsHkdfSha1WithInfoSsSubkeyAsLongAsTheMasterKey) {
  const std::vector<std::byte> master = Sequence(0x10, 32);
  const std::vector<std::byte> salt = Sequence(0xA0, 32);
  contracts::Result<std::vector<std::byte>> subkey = ssSubkey(master, salt);
  ASSERT_TRUE(subkey.ok());
  const std::vector<std::byte> info = test::FromHex("73732d7375626b6579");  // "ss-subkey"
  EXPECT_EQ(*subkey, *hkdfSha1(master, salt, info, 32));
  // The subkey takes its length from the master key: 32 bytes above, and 16 for the 16-byte master
  // key here.
  EXPECT_EQ(ssSubkey(Sequence(0x10, 16), Sequence(0xA0, 16))->size(), 16u);
}

}  // namespace
}  // namespace talvex::ssproxy::detail
