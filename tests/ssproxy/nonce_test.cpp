/*
 * Checks that makeNonce writes the 64-bit counter into the first eight bytes, lowest byte first,
 * and fills the rest of the requested size with zeros.
 */
#include "ssproxy/detail/nonce.hpp"

#include <gtest/gtest.h>

#include "hex.hpp"

namespace talvex::ssproxy::detail {
namespace {

struct NonceCase {
  std::uint64_t counter;
  std::size_t size;
  std::string_view hex;
};

class MakeNonce : public ::testing::TestWithParam<NonceCase> {};

TEST_P(MakeNonce, HoldsTheCounterLittleEndianThenZeros) {
  const NonceCase& c = GetParam();
  const Nonce nonce = makeNonce(c.counter, c.size);
  const std::vector<std::byte> want = test::FromHex(c.hex);
  // The view is copied into a vector so it can be compared with FromHex's bytes. For 0x100 the
  // single set bit lands in the second byte, giving 00 01.
  EXPECT_EQ(std::vector<std::byte>(nonce.view().begin(), nonce.view().end()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, MakeNonce,
    ::testing::Values(NonceCase{0, 12, "0000000000000000 00000000"},
                      NonceCase{1, 12, "0100000000000000 00000000"},
                      NonceCase{0x100, 12, "0001000000000000 00000000"},
                      NonceCase{0x0102030405060708, 12, "0807060504030201 00000000"},
                      NonceCase{0xFFFFFFFFFFFFFFFF, 12, "ffffffffffffffff 00000000"},
                      // XChaCha20's 24-byte nonce: the same eight bytes, sixteen zeros.
                      NonceCase{0x0102030405060708, 24, "0807060504030201 00000000000000000000000000000000"}));

}  // namespace
}  // namespace talvex::ssproxy::detail
