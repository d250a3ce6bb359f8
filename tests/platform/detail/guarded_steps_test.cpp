/*
 * Checks that guardedSteps splits a relative path into its named steps, taking forward and back
 * slashes alike. Empty steps from repeated, leading or trailing separators are dropped. Any path
 * holding a "." or ".." step, or naming no step at all, is refused with kLinkInPath.
 */
#include "platform/detail/guarded_steps.hpp"

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace talvex::platform::detail {
namespace {

struct StepsCase {
  const char* below;
  std::vector<std::string> steps;  // empty: refused
};

class GuardedStepsTest : public ::testing::TestWithParam<StepsCase> {};

TEST_P(GuardedStepsTest, SplitsOrRefuses) {
  const StepsCase& c = GetParam();
  const contracts::Result<std::vector<std::string>> steps = guardedSteps(c.below);
  // An empty expected list marks a refusal case, so no case here expects success with zero steps;
  // "" and "//" are both refusals.
  if (c.steps.empty()) {
    ASSERT_FALSE(steps.ok());
    EXPECT_EQ(steps.error().code(), kLinkInPath);
    return;
  }
  // On an unexpected failure the streamed message tells which rule refused the path.
  ASSERT_TRUE(steps.ok()) << steps.error().message();
  EXPECT_EQ(*steps, c.steps);
}

INSTANTIATE_TEST_SUITE_P(Paths, GuardedStepsTest,
                         ::testing::Values(StepsCase{"TALVEX/drivercheck-report.txt", {"TALVEX", "drivercheck-report.txt"}},
                                           StepsCase{"TALVEX\\selfcheck.txt", {"TALVEX", "selfcheck.txt"}},
                                           StepsCase{"//a//b/", {"a", "b"}},
                                           StepsCase{"report.txt", {"report.txt"}},
                                           StepsCase{"a/../b", {}},
                                           StepsCase{"./a", {}},
                                           StepsCase{"a/..", {}},
                                           StepsCase{"", {}},
                                           StepsCase{"//", {}}));

}  // namespace
}  // namespace talvex::platform::detail
