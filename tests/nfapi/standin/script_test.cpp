/*
 * Tests ScriptedResultFor, which reads a script of lines of the form "function status win32" or
 * "function crash". For the Nth call of a function it gives the Nth line naming that function, or
 * nothing when no such line exists. Lines for other functions do not count toward the number.
 */
#include "nfapi/standin/script.hpp"

#include <gtest/gtest.h>

namespace talvex::nfapi::standin {
namespace {

// The script mixes a comment line, a blank line, a CRLF ending and a line whose fields are not
// numbers, to check that each of these is tolerated.
constexpr std::string_view kScript =
    "# register twice disabled, then the default\n"
    "nf_registerDriverEx -1 1058\n"
    "\n"
    "nf_init -3 87\r\n"
    "nf_registerDriverEx -5 0\n"
    "nf_setRulesEx broken line\n"
    "nf_unRegisterDriver 0 0\n"
    "nf_unRegisterDriver crash\n"
    "nf_free crash\n";

struct ScriptCase {
  const char* function;
  int call;
  bool scripted;
  std::int32_t status;
  std::uint32_t win32;
  bool crash = false;
};

class ScriptedResultForTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedResultForTest, GivesTheNthLineOfTheFunction) {
  const ScriptCase& c = GetParam();
  const std::optional<ScriptedResult> result = ScriptedResultFor(kScript, c.function, c.call);
  ASSERT_EQ(result.has_value(), c.scripted);
  if (c.scripted) {
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->win32, c.win32);
    EXPECT_EQ(result->crash, c.crash);
  }
}

// From the rows: the nf_init line still parses despite its "\r", the malformed nf_setRulesEx line
// gives no result for its call, "crash" gives status and win32 zero with crash set, and a call
// past the last line of its function is unscripted.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptedResultForTest,
                         ::testing::Values(ScriptCase{"nf_registerDriverEx", 1, true, -1, 1058},
                                           ScriptCase{"nf_registerDriverEx", 2, true, -5, 0},
                                           ScriptCase{"nf_registerDriverEx", 3, false, 0, 0},
                                           ScriptCase{"nf_init", 1, true, -3, 87},
                                           ScriptCase{"nf_setRulesEx", 1, false, 0, 0},
                                           ScriptCase{"nf_unRegisterDriver", 1, true, 0, 0},
                                           ScriptCase{"nf_unRegisterDriver", 2, true, 0, 0, true},
                                           ScriptCase{"nf_free", 1, true, 0, 0, true},
                                           ScriptCase{"nf_free", 2, false, 0, 0}));

// An empty script leaves every call unscripted.
TEST(ScriptedResultFor, EmptyScriptScriptsNothing) {
  EXPECT_FALSE(ScriptedResultFor("", "nf_init", 1).has_value());
}

}  // namespace
}  // namespace talvex::nfapi::standin
