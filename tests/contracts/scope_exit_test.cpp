/*
 * Checks that ScopeExit runs its callable exactly once when the guard's scope ends, including when
 * a throw ends it, that Release cancels the call, and that several guards run last-declared first.
 */
#include "contracts/scope_exit.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace talvex::contracts {
namespace {

TEST(ScopeExit, RunsOnceWhenTheScopeEnds) {
  int runs = 0;
  {
    ScopeExit guard([&] { ++runs; });
    EXPECT_EQ(runs, 0);
  }
  EXPECT_EQ(runs, 1);
}

TEST(ScopeExit, RunsWhenAThrowLeavesTheScope) {
  int runs = 0;
  try {
    ScopeExit guard([&] { ++runs; });
    throw std::runtime_error("出错");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(runs, 1) << "before the handler is entered";
  }
  EXPECT_EQ(runs, 1);
}

TEST(ScopeExit, ReleasedGuardDoesNotRun) {
  int runs = 0;
  {
    ScopeExit guard([&] { ++runs; });
    // After Release the destructor skips the callable, so the scope ends with runs still zero.
    guard.Release();
  }
  EXPECT_EQ(runs, 0);
}

TEST(ScopeExit, GuardsRunInReverseOrderOfDeclaration) {
  std::string order;
  {
    ScopeExit first([&] { order += "1"; });
    ScopeExit second([&] { order += "2"; });
  }
  EXPECT_EQ(order, "21");
}

}  // namespace
}  // namespace talvex::contracts
