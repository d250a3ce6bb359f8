/*
 * Checks that hchacha20 derives the expected 32-byte subkey from one fixed 32-byte key and 16-byte
 * nonce, where the key is the byte run 0x00 through 0x1f.
 */
#include "ssproxy/detail/hchacha20.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "hex.hpp"

namespace talvex::ssproxy::detail {
namespace {

// draft-irtf-cfrg-xchacha-03, section 2.2.1.
TEST(HChaCha20, MatchesTheDraftTestVector) {
  const std::vector<std::byte> key = test::Sequence(0x00, 32);
  const std::vector<std::byte> nonce = test::FromHex("000000090000004a0000000031415927");
  const std::array<std::byte, 32> subkey =
      hchacha20(std::span<const std::byte, 32>(key.data(), 32), std::span<const std::byte, 16>(nonce.data(), 16));
  EXPECT_EQ(std::vector<std::byte>(subkey.begin(), subkey.end()),
            test::FromHex("82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc"));
}

}  // namespace
}  // namespace talvex::ssproxy::detail
