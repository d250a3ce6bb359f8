/*
 * Cross-checks sameProcessName on names passed through normalizedNameOf. For every ordered pair of
 * sample names, including empty, bare ".exe" and path forms, it must agree with a case-insensitive
 * comparison of NormalizeProcessName results.
 */
#include "core/detail/process_names.hpp"

#include <gtest/gtest.h>

#include "contracts/text.hpp"
#include "core/process_policy.hpp"

namespace talvex::core::detail {
namespace {

TEST(SameProcessName, AgreesWithComparingNormalisedNames) {
  const char* names[] = {"game", "GAME.exe", "Game.EXE ", "C:\\x\\game", "gam", "game.exe.exe", "", ".exe", "x/.EXE"};
  for (const char* a : names) {
    for (const char* b : names) {
      // The expected answer comes from the public normaliser, so the two paths must stay in step.
      bool want = contracts::EqualFoldASCII(NormalizeProcessName(a), NormalizeProcessName(b));
      EXPECT_EQ(sameProcessName(normalizedNameOf(a), normalizedNameOf(b)), want) << a << " / " << b;
    }
  }
}

}  // namespace
}  // namespace talvex::core::detail
