/*
 * Checks the three AEAD factories and their Seal and Open against published known answers. Each
 * Vector pairs a factory with a key, nonce, associated data, plaintext, and the expected
 * ciphertext and tag. AeadVector seals and opens each vector both apart and in place. AeadTampered
 * flips one bit in each of four inputs in turn and expects authentication to fail with the output
 * cleared. A last test checks that the factories refuse keys of the wrong length.
 */
#include "ssproxy/detail/aead.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex.hpp"
#include "ssproxy/errors.hpp"
#include "support/bytes.hpp"

namespace talvex::ssproxy::detail {
namespace {

using test::BytesOf;
using test::FromHex;

using Factory = contracts::Result<std::unique_ptr<Aead>> (*)(std::span<const std::byte>);

// One known answer. The ciphertext is as long as the plaintext, and the tag is kept apart at
// kTagSize bytes.
struct Vector {
  const char* name;
  Factory factory;
  std::vector<std::byte> key, nonce, aad, plaintext, ciphertext, tag;
};

// A function-local static, so both ChaCha vectors share one copy built on first use.
const std::vector<std::byte>& sunscreen() {
  static const std::vector<std::byte> text = BytesOf(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
      "be it.");
  return text;
}

// The GCM specification's test cases 4, 10 and 16 (McGrew and Viega), which share plaintext, data
// and IV; RFC 8439 section 2.8.2; draft-irtf-cfrg-xchacha-03 appendix A.3.1.
std::vector<Vector> vectors() {
  const std::vector<std::byte> gcm_plain = FromHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
      "ba637b39");
  const std::vector<std::byte> gcm_aad = FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const std::vector<std::byte> gcm_iv = FromHex("cafebabefacedbaddecaf888");
  // aesGCM serves all three AES rows, taking keys of 16, 24 and 32 bytes.
  return {
      {"Aes128GcmCase4", &aesGCM, FromHex("feffe9928665731c6d6a8f9467308308"), gcm_iv, gcm_aad, gcm_plain,
       FromHex("42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b"
               "396a0aac973d58e091"),
       FromHex("5bc94fbc3221a5db94fae95ae7121a47")},
      {"Aes192GcmCase10", &aesGCM, FromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c"), gcm_iv, gcm_aad,
       gcm_plain,
       FromHex("3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e244"
               "8b2fe324d9ccda2710"),
       FromHex("2519498e80f1478f37ba55bd6d27618c")},
      {"Aes256GcmCase16", &aesGCM, FromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), gcm_iv,
       gcm_aad, gcm_plain,
       FromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e"
               "6393ba7a0abcc9f662"),
       FromHex("76fc6ece0f4e1768cddf8853bb2d551b")},
      {"ChaCha20Poly1305Rfc8439", &chacha20Poly1305, test::Sequence(0x80, 32), FromHex("070000004041424344454647"),
       FromHex("50515253c0c1c2c3c4c5c6c7"), sunscreen(),
       FromHex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a"
               "9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9d"
               "e576d26586cec64b6116"),
       FromHex("1ae10b594f09e26a7e902ecbd0600691")},
      {"XChaCha20Poly1305Draft", &xchacha20Poly1305, test::Sequence(0x80, 32), test::Sequence(0x40, 24),
       FromHex("50515253c0c1c2c3c4c5c6c7"), sunscreen(),
       FromHex("bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb731c7f1b0b4aa6440bf3a82f4eda7e39ae64c670"
               "8c54c216cb96b72e1213b4522f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff921f9664c97637da9"
               "768812f615c68b13b52e"),
       FromHex("c0875924c1c7987947deafd8780acf49")},
  };
}

class AeadVector : public ::testing::TestWithParam<Vector> {
 protected:
  // If the factory refuses the key, this records a failure and returns null, so each test can stop
  // at ASSERT_NE before using the cipher.
  std::unique_ptr<Aead> make() {
    auto aead = GetParam().factory(GetParam().key);
    EXPECT_TRUE(aead.ok());
    return aead.ok() ? std::move(*aead) : nullptr;
  }
};

TEST_P(AeadVector, SealsToTheKnownCiphertextAndTag) {
  const Vector& v = GetParam();
  std::unique_ptr<Aead> aead = make();
  ASSERT_NE(aead, nullptr);
  // Twice on one cipher: each nonce must start the mode afresh.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::byte> out(v.plaintext.size());
    std::array<std::byte, kTagSize> tag{};
    ASSERT_TRUE(aead->Seal(v.nonce, v.plaintext, out, tag, v.aad).ok());
    EXPECT_EQ(out, v.ciphertext);
    EXPECT_EQ(std::vector<std::byte>(tag.begin(), tag.end()), v.tag);
  }
}

TEST_P(AeadVector, SealsInPlace) {
  const Vector& v = GetParam();
  std::unique_ptr<Aead> aead = make();
  ASSERT_NE(aead, nullptr);
  std::vector<std::byte> data = v.plaintext;
  std::array<std::byte, kTagSize> tag{};
  // The same span is input and output, so Seal must give the right result when it overwrites the
  // plaintext as it goes.
  ASSERT_TRUE(aead->Seal(v.nonce, data, data, tag, v.aad).ok());
  EXPECT_EQ(data, v.ciphertext);
}

TEST_P(AeadVector, OpensTheKnownCiphertextInPlaceAndApart) {
  const Vector& v = GetParam();
  std::unique_ptr<Aead> aead = make();
  ASSERT_NE(aead, nullptr);
  std::vector<std::byte> out(v.ciphertext.size());
  // A view with the fixed extent kTagSize. Every vector's tag is exactly that long.
  const std::span<const std::byte, kTagSize> tag(v.tag.data(), kTagSize);
  ASSERT_TRUE(aead->Open(v.nonce, v.ciphertext, out, tag, v.aad).ok());
  EXPECT_EQ(out, v.plaintext);
  // Opening in place works on a copy, so v.ciphertext stays intact for the check before it.
  std::vector<std::byte> data = v.ciphertext;
  ASSERT_TRUE(aead->Open(v.nonce, data, data, tag, v.aad).ok());
  EXPECT_EQ(data, v.plaintext);
}

struct Tamper {
  const char* what;
  void (*apply)(Vector&);
};

class AeadTampered : public ::testing::TestWithParam<std::tuple<Vector, Tamper>> {};

// The output is filled with 0x5A first, so a failed Open can be seen to zero it completely rather
// than leave either plaintext or the fill behind.
TEST_P(AeadTampered, FailsAuthenticationAndLeavesNoPlaintext) {
  Vector v = std::get<0>(GetParam());
  std::get<1>(GetParam()).apply(v);
  // Only the tag, ciphertext, associated data or nonce is tampered, never the key, so the factory
  // still succeeds.
  auto aead = v.factory(v.key);
  ASSERT_TRUE(aead.ok());
  std::vector<std::byte> out(v.ciphertext.size(), std::byte{0x5A});
  const std::span<const std::byte, kTagSize> tag(v.tag.data(), kTagSize);
  contracts::Status opened = (*aead)->Open(v.nonce, v.ciphertext, out, tag, v.aad);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "cipher: message authentication failed");
  EXPECT_EQ(opened.error().code(), kAuthenticationFailed);
  EXPECT_EQ(out, std::vector<std::byte>(out.size(), std::byte{0}));
}

// The vector's name becomes the test name's suffix, such as SealsInPlace/Aes128GcmCase4.
std::string vectorName(const ::testing::TestParamInfo<Vector>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Published, AeadVector, ::testing::ValuesIn(vectors()), vectorName);

// Combine gives 5 vectors times 4 tampers, twenty cases, each named like Aes128GcmCase4Tag.
INSTANTIATE_TEST_SUITE_P(
    Published, AeadTampered,
    ::testing::Combine(::testing::ValuesIn(vectors()),
                       ::testing::Values(Tamper{"Tag", [](Vector& v) { v.tag[15] ^= std::byte{0x01}; }},
                                         Tamper{"Ciphertext", [](Vector& v) { v.ciphertext[0] ^= std::byte{0x80}; }},
                                         Tamper{"Aad", [](Vector& v) { v.aad.back() ^= std::byte{0x01}; }},
                                         Tamper{"Nonce", [](Vector& v) { v.nonce.back() ^= std::byte{0x01}; }})),
    [](const ::testing::TestParamInfo<std::tuple<Vector, Tamper>>& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).what;
    });

// 20 bytes is none of the AES key sizes, and both ChaCha factories need 32 bytes, so 16 is refused
// by each.
TEST(AeadFactory, RefusesKeysOfTheWrongLength) {
  const std::vector<std::byte> key20(20);
  const std::vector<std::byte> key16(16);
  EXPECT_FALSE(aesGCM(key20).ok());
  EXPECT_FALSE(chacha20Poly1305(key16).ok());
  EXPECT_FALSE(xchacha20Poly1305(key16).ok());
}

}  // namespace
}  // namespace talvex::ssproxy::detail
