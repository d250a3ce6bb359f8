/*
 * Tests ParseCommandLine and UsageText against tables of argument lists. Each accepted list must
 * give Outcome::kRun and an exact Options value. Each malformed list must give kError with an
 * exact message. "-h" and "-help" must give kHelp. The cases cover four rules: one or two dashes
 * mean the same, a boolean takes a value only after "=", drvmode also takes the next argument, and
 * parsing stops at the first non-option.
 */
#include "entry/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvex::entry {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// Builds Options in field order: selfcheck, drivercheck, drvmode. drvmode defaults to "full", the
// same default the usage text prints.
Options options(bool selfcheck, bool drivercheck, std::string drvmode = "full") {
  return Options{selfcheck, drivercheck, std::move(drvmode)};
}

TEST(ParseCommandLine, ReadsOptionsAsTheStandardParserDoes) {
  struct Case {
    std::vector<std::string> arguments;
    Options options;
  };
  // The last occurrence of a flag wins, so "-selfcheck=true -selfcheck=0" ends false. A bare
  // boolean never takes the next argument as its value, so in "-selfcheck false" the word false is
  // a non-option and parsing stops there.
  const Case cases[] = {
      {{}, options(false, false)},
      {{"-selfcheck"}, options(true, false)},
      {{"--selfcheck"}, options(true, false)},
      {{"-drivercheck"}, options(false, true)},
      {{"-selfcheck", "-drivercheck"}, options(true, true)},
      {{"-selfcheck=false"}, options(false, false)},
      {{"-selfcheck=true", "-selfcheck=0"}, options(false, false)},
      {{"-drivercheck=1"}, options(false, true)},
      {{"-drivercheck=T"}, options(false, true)},
      {{"--drivercheck=False"}, options(false, false)},
      {{"-drvmode=rulesonly"}, options(false, false, "rulesonly")},
      {{"-drvmode", "initonlyfree"}, options(false, false, "initonlyfree")},
      {{"--drvmode", "registeronly", "-drivercheck"}, options(false, true, "registeronly")},
      {{"-drvmode="}, options(false, false, "")},
      {{"-drvmode=a=b"}, options(false, false, "a=b")},
      // The value after drvmode is taken whatever it looks like.
      {{"-drvmode", "-selfcheck"}, options(false, false, "-selfcheck")},
      {{"-drvmode=FULL", "-drvmode=unregister"}, options(false, false, "unregister")},
      // Parsing stops at the first non-option and after "--"; what follows is left alone.
      {{"extra", "-selfcheck"}, options(false, false)},
      {{"-drivercheck", "-", "-selfcheck"}, options(false, true)},
      {{"-drivercheck", "--", "-selfcheck"}, options(false, true)},
      {{"-selfcheck", "false"}, options(true, false)},
      {{"-selfcheck", "--", "-bogus"}, options(true, false)},
  };
  for (const Case& c : cases) {
    // Prints the argument list with any failure, so the failing case can be told apart from the
    // others in the table.
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    // Streams the message so an unexpected error shows its text in the failure output.
    EXPECT_EQ(parsed.outcome, Outcome::kRun) << parsed.message;
    EXPECT_EQ(parsed.options, c.options);
  }
}

TEST(ParseCommandLine, RefusesWhatIsMalformedOrUndeclared) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A flag given with two dashes is still reported with one, so "--bogus=1" reports "-bogus".
  // Names are case-sensitive. Three dashes or an empty name is bad syntax, and an empty value
  // after "=" is not a boolean.
  const Case cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus"},
      {{"-selfcheck", "-x"}, "flag provided but not defined: -x"},
      {{"-SelfCheck"}, "flag provided but not defined: -SelfCheck"},
      {{"-drvmode"}, "flag needs an argument: -drvmode"},
      {{"-drivercheck", "--drvmode"}, "flag needs an argument: -drvmode"},
      {{"---selfcheck"}, "bad flag syntax: ---selfcheck"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-selfcheck=yes"}, "invalid boolean value \"yes\" for -selfcheck: parse error"},
      {{"-drivercheck="}, "invalid boolean value \"\" for -drivercheck: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.outcome, Outcome::kError);
    EXPECT_EQ(parsed.message, c.message);
  }
}

TEST(ParseCommandLine, AsksForHelpWithHOrHelp) {
  // Help wins even with a value ("-help=x") or after valid flags. In "-h -bogus" parsing ends at
  // "-h" and never reaches "-bogus". The check below shows the reverse order returns kError.
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-help=x"}, {"-selfcheck", "-h"}, {"-h", "-bogus"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(ParseCommandLine(arguments).outcome, Outcome::kHelp);
  }
  // An error before the request for help wins.
  EXPECT_EQ(ParseCommandLine(std::vector<std::string>{"-bogus", "-h"}).outcome, Outcome::kError);
}

TEST(UsageText, ListsTheThreeOptionsWithTheirTexts) {
  // Options appear sorted by name. drvmode shows its type word "string" and its quoted default,
  // and the header uses the name passed in.
  EXPECT_EQ(UsageText("TALVEX.exe"),
            "Usage of TALVEX.exe:\n"
            "  -drivercheck\n"
            "    \t执行数据面驱动自检并退出（需管理员）\n"
            "  -drvmode string\n"
            "    \t驱动自检模式：full/registeronly/rulesonly/initonlyfree (default \"full\")\n"
            "  -selfcheck\n"
            "    \t执行 Win7 语义自检并退出\n");
}

}  // namespace
}  // namespace talvex::entry
