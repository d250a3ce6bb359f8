/*
 * Checks that LookupMethod maps a typed cipher name to its MethodSpec and that SupportedMethod
 * agrees with it both ways. Before lookup a name loses its surrounding blanks, including Unicode
 * ones, and is matched case-insensitively, with '_' for '-', one "aead-" prefix and aliases. An
 * accepted name must yield the canonical Name with its key, salt and nonce sizes. A refused name
 * must fail with kMethodUnsupported and a message quoting the trimmed name with its case and
 * underscores kept. The last test builds each cipher from a key of KeyLen bytes.
 */
#include "ssproxy/method.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ssproxy/detail/aead.hpp"
#include "ssproxy/errors.hpp"

namespace talvex::ssproxy {
namespace {

struct Accepted {
  std::string given;
  std::string_view name;
  std::size_t key_len, salt_len, nonce_size;
};

class LookupMethodAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(LookupMethodAccepts, YieldsTheCanonicalSpec) {
  const Accepted& c = GetParam();
  contracts::Result<MethodSpec> spec = LookupMethod(c.given);
  // The error message is streamed only when the lookup fails, so an unexpected refusal shows its
  // reason.
  ASSERT_TRUE(spec.ok()) << spec.error().message();
  EXPECT_EQ(spec->Name, c.name);
  EXPECT_EQ(spec->KeyLen, c.key_len);
  EXPECT_EQ(spec->SaltLen, c.salt_len);
  EXPECT_EQ(spec->NonceSize, c.nonce_size);
  EXPECT_TRUE(SupportedMethod(c.given));
}

// In every accepted case the salt length equals the key length. Only the xchacha20 names get a
// 24-byte nonce; all the others get 12.
INSTANTIATE_TEST_SUITE_P(
    Names, LookupMethodAccepts,
    ::testing::Values(
        Accepted{"aes-128-gcm", "aes-128-gcm", 16, 16, 12}, Accepted{"aes-192-gcm", "aes-192-gcm", 24, 24, 12},
        Accepted{"aes-256-gcm", "aes-256-gcm", 32, 32, 12},
        Accepted{"chacha20-ietf-poly1305", "chacha20-ietf-poly1305", 32, 32, 12},
        Accepted{"xchacha20-ietf-poly1305", "xchacha20-ietf-poly1305", 32, 32, 24},
        // Blanks on both sides, upper case, '_' for '-', the "aead-" prefix and an alias at once.
        Accepted{" AEAD_ChaCha20_Poly1305 ", "chacha20-ietf-poly1305", 32, 32, 12},
        Accepted{"xchacha20-poly1305", "xchacha20-ietf-poly1305", 32, 32, 24},
        Accepted{"AES_256_GCM", "aes-256-gcm", 32, 32, 12}, Accepted{"aead-aes-256-gcm", "aes-256-gcm", 32, 32, 12},
        // Unicode blanks of pasted text count as blanks (U+3000 ideographic space, U+00A0).
        Accepted{"\u3000aes-128-gcm\u00a0", "aes-128-gcm", 16, 16, 12}));

struct Refused {
  std::string given;
  std::string message;
};

class LookupMethodRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(LookupMethodRefuses, SaysWhyNamingTheMethodAsGiven) {
  const Refused& c = GetParam();
  contracts::Result<MethodSpec> spec = LookupMethod(c.given);
  ASSERT_FALSE(spec.ok());
  // Messages are compared whole, so any change of wording breaks these cases.
  EXPECT_EQ(spec.error().message(), c.message);
  EXPECT_EQ(spec.error().code(), kMethodUnsupported);
  EXPECT_FALSE(SupportedMethod(c.given));
}

// Three message forms are expected: one for the 2022 family, one for stream ciphers known by name
// or by prefix, and one for anything else. "aes-256-gcm-x" falls into the last form because it
// matches no known name exactly.
INSTANTIATE_TEST_SUITE_P(
    Names, LookupMethodRefuses,
    ::testing::Values(
        Refused{"2022-blake3-aes-128-gcm",
                "该节点为 Shadowsocks-2022 版（加密方式 2022-blake3-aes-128-gcm），需要 BLAKE3，当前版本暂不支持。"},
        Refused{" 2022_BLAKE3_CHACHA20_POLY1305 ",
                "该节点为 Shadowsocks-2022 版（加密方式 2022_BLAKE3_CHACHA20_POLY1305），需要 BLAKE3，当前版本暂不支持。"},
        Refused{"aes-256-cfb", "加密方式 aes-256-cfb 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        Refused{"rc4-md5", "加密方式 rc4-md5 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        Refused{"chacha20-ietf", "加密方式 chacha20-ietf 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        // Legacy by prefix.
        Refused{"aes-256-cfb8", "加密方式 aes-256-cfb8 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        Refused{"camellia-256-cfb", "加密方式 camellia-256-cfb 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        Refused{" AES-128-CTR ", "加密方式 AES-128-CTR 为已废弃的非 AEAD 流加密，Shadowsocks 已不再支持。"},
        Refused{"aes-256-gcm-x", "无法识别的加密方式：aes-256-gcm-x。"},
        // The "aead-" prefix goes only once.
        Refused{"aead-aead-aes-128-gcm", "无法识别的加密方式：aead-aead-aes-128-gcm。"},
        Refused{"", "无法识别的加密方式：。"}));

TEST(MethodSpec, NewAEADBuildsACipherFromAKeyOfKeyLen) {
  for (std::string_view name : {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305",
                                "xchacha20-ietf-poly1305"}) {
    contracts::Result<MethodSpec> spec = LookupMethod(name);
    ASSERT_TRUE(spec.ok());
    const std::vector<std::byte> key(spec->KeyLen, std::byte{0x42});
    auto aead = spec->NewAEAD(key);
    EXPECT_TRUE(aead.ok()) << name;
    // KeyLen - 1 cannot underflow, because every listed method has a KeyLen of 16 or more.
    const std::vector<std::byte> short_key(spec->KeyLen - 1, std::byte{0x42});
    EXPECT_FALSE(spec->NewAEAD(short_key).ok()) << name;
  }
}

}  // namespace
}  // namespace talvex::ssproxy
