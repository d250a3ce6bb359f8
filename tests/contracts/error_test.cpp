/*
 * Checks Error's numeric code and detail and the search through a chain of wrapped causes.
 */
#include "contracts/error.hpp"

#include <gtest/gtest.h>

namespace talvex::contracts {
namespace {

TEST(Error, CarriesADetailBesideItsCode) {
  // The arguments are message, code, detail. Detail defaults to 0, and when a cause is given,
  // detail is the last argument.
  const Error refused("refused", 0x4402, 5);
  EXPECT_EQ(refused.code(), 0x4402);
  EXPECT_EQ(refused.detail(), 5);
  EXPECT_EQ(Error("plain").detail(), 0);
  EXPECT_EQ(Error("wrapped", Error("cause"), 7, 9).detail(), 9);
}

TEST(Error, FindReturnsTheErrorInTheChainThatCarriesTheCode) {
  // find looks from outer to inner and returns the error that carries the code, which may be the
  // outer one itself. has is its yes-or-no form.
  const Error chain("outer", Error("middle", Error("inner", 3, 42), 2), 1);
  const Error* found = chain.find(3);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->message(), "inner");
  EXPECT_EQ(found->detail(), 42);
  EXPECT_EQ(chain.find(1), &chain);
  EXPECT_EQ(chain.find(4), nullptr);
  EXPECT_TRUE(chain.has(2));
  EXPECT_FALSE(chain.has(4));
}

}  // namespace
}  // namespace talvex::contracts
