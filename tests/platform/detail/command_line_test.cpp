/*
 * Tests how arguments are quoted so that CommandLineToArgvW splits them back unchanged, and how
 * BuildCommandLine joins a program and its arguments.
 */
#include "platform/detail/command_line.hpp"

#include <gtest/gtest.h>

namespace talvex::platform::detail {
namespace {

struct QuoteCase {
  const char* name;
  std::string argument;
  std::string quoted;
};

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

// Each case gives the exact quoted form, so both the choice to quote and the escaping are checked.
TEST_P(QuoteArgumentTest, QuotesForCommandLineToArgvW) { EXPECT_EQ(QuoteArgument(GetParam().argument), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgumentTest,
    ::testing::Values(
        QuoteCase{"PlainWord", "list", "list"},
        QuoteCase{"OptionWithEquals", "name=VMware Network Adapter VMnet1", "\"name=VMware Network Adapter VMnet1\""},
        QuoteCase{"Empty", "", "\"\""},
        QuoteCase{"Tab", "a\tb", "\"a\tb\""},
        QuoteCase{"LineFeed", "a\nb", "\"a\nb\""},
        QuoteCase{"VerticalTab", "a\vb", "\"a\vb\""},
        // Backslashes not before a quote stand for themselves, with or without quotes around.
        QuoteCase{"InnerBackslashes", "C:\\Program Files\\VMware\\vmrun.exe", "\"C:\\Program Files\\VMware\\vmrun.exe\""},
        QuoteCase{"BackslashesWithoutBlank", "C:\\a\\b\\", "C:\\a\\b\\"},
        // Before the closing quote they are doubled, or they would escape it.
        QuoteCase{"TrailingBackslash", "C:\\Virtual Machines\\", "\"C:\\Virtual Machines\\\\\""},
        QuoteCase{"TrailingBackslashes", "a b\\\\", "\"a b\\\\\\\\\""},
        QuoteCase{"Quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{"QuoteWithoutBlank", "a\"b", "\"a\\\"b\""},
        QuoteCase{"BackslashBeforeQuote", "a\\\"b", "\"a\\\\\\\"b\""},
        QuoteCase{"OnlyQuote", "\"", "\"\\\"\""},
        QuoteCase{"HyperVScript", "Get-VM | ForEach-Object { $_.Name + \"|\" + $_.State + \"|\" + $_.Id }",
                  "\"Get-VM | ForEach-Object { $_.Name + \\\"|\\\" + $_.State + \\\"|\\\" + $_.Id }\""},
        QuoteCase{"ChineseText", "以太网 2", "\"以太网 2\""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(BuildCommandLine, QuotesTheProgramAlwaysAndJoinsArgumentsWithOneSpace) {
  EXPECT_EQ(BuildCommandLine("C:\\Windows\\System32\\sc.exe", {"query", "VMnetDHCP"}),
            "\"C:\\Windows\\System32\\sc.exe\" query VMnetDHCP");
  EXPECT_EQ(BuildCommandLine("vmrun.exe", {}), "\"vmrun.exe\"");
  // An empty argument becomes a pair of quotes, so it still counts as an argument after splitting.
  EXPECT_EQ(BuildCommandLine("a b.exe", {"", "x y"}), "\"a b.exe\" \"\" \"x y\"");
}

}  // namespace
}  // namespace talvex::platform::detail
