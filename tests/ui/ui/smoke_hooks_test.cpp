// The unattended-run hooks: each variable's accepted values and its neighbours, read from the
// environment, and the temporary folder's file that closes nothing.
#include "ui/ui/smoke_hooks.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using test::ScopedEnvironment;

// Pages run from 0 to kPages − 1; "3" is the last accepted and "4" yields nothing.
constexpr int kPages = 4;
// 10240 digits, far beyond 64 bits, so each parser must reject it rather than wrap.
const std::string kTenKilobyteNumber(10 * 1024, '1');

TEST(SmokeHooks, ParseEachVariablesValues) {
  struct Case {
    const char* value;
    std::optional<int> page;
    int vmConfig;
    int exit;
  };
  // Page: an untrimmed number in range, with '+' allowed. VM config: any whole number from 0 to
  // 2147483, untrimmed. Exit: trimmed first, then 0 to 600. A rejected value gives nullopt or 0.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"1", 1, 1, 1},
      {"3", 3, 3, 3},
      {" 1", std::nullopt, 0, 1},  // a blank makes no number; the close delay is trimmed first
      {"1 ", std::nullopt, 0, 1},
      {"\t2\n", std::nullopt, 0, 2},
      {"4", std::nullopt, 4, 4},
      {"-1", std::nullopt, 0, 0},
      {"+2", 2, 2, 2},
      {"600", std::nullopt, 600, 600},
      {"601", std::nullopt, 601, 0},
      {"2147483", std::nullopt, 2147483, 0},
      {"2147484", std::nullopt, 0, 0},
      {"9223372036854775808", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
      {"-", std::nullopt, 0, 0},
      {"1.5", std::nullopt, 0, 0},
      {"1e2", std::nullopt, 0, 0},
      {"0x10", std::nullopt, 0, 0},
      {"２", std::nullopt, 0, 0},  // a full-width digit
      {"node", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(smokePageFrom(c.value, kPages), c.page) << '"' << c.value << '"';
    EXPECT_EQ(smokeVmConfigSecondsFrom(c.value), c.vmConfig) << '"' << c.value << '"';
    EXPECT_EQ(smokeExitSecondsFrom(c.value), c.exit) << '"' << c.value << '"';
  }
  // The overflowing number gives no page and zero seconds in both counts.
  EXPECT_EQ(smokePageFrom(kTenKilobyteNumber, kPages), std::nullopt);
  EXPECT_EQ(smokeVmConfigSecondsFrom(kTenKilobyteNumber), 0);
  EXPECT_EQ(smokeExitSecondsFrom(kTenKilobyteNumber), 0);
  // 10 KiB of leading blanks are still trimmed off before the exit delay is parsed.
  EXPECT_EQ(smokeExitSecondsFrom(std::string(10 * 1024, ' ') + "5"), 5);
}

TEST(SmokeHooks, OpenTheNodeDialogOnlyForExactlyNode) {
  // Only the exact, case-sensitive word "node" opens the dialog; no trimming is done.
  EXPECT_TRUE(smokeNodeDialogFrom("node"));
  for (const char* other : {"", "Node", " node", "node ", "nodes", "1"}) {
    EXPECT_FALSE(smokeNodeDialogFrom(other)) << '"' << other << '"';
  }
  EXPECT_FALSE(smokeNodeDialogFrom(kTenKilobyteNumber));
}

TEST(ParseWholeNumber, TakesSignedDecimalsWithin64Bits) {
  // The whole signed 64-bit range is taken, and one past its ends is refused.
  EXPECT_EQ(parseWholeNumber("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parseWholeNumber("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parseWholeNumber("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(parseWholeNumber("007"), 7);
  EXPECT_EQ(parseWholeNumber("-0"), 0);
  EXPECT_EQ(parseWholeNumber("+"), std::nullopt);
  EXPECT_EQ(parseWholeNumber("--1"), std::nullopt);
  // A NUL inside the text makes it no number.
  EXPECT_EQ(parseWholeNumber(std::string_view("1\0", 2)), std::nullopt);
}

TEST(ReadSmokeHooks, ReadsTheFourVariables) {
  ScopedEnvironment page(std::string(kSmokePageVariable), "2");
  ScopedEnvironment vm(std::string(kSmokeVmConfigVariable), "7");
  // The blanks around 3 are trimmed, as for the exit row in the table.
  ScopedEnvironment exit(std::string(kSmokeExitVariable), " 3 ");
  ScopedEnvironment dialog(std::string(kSmokeDialogVariable), "node");
  const SmokeHooks hooks = readSmokeHooks(kPages);
  EXPECT_EQ(hooks.page, 2);
  EXPECT_EQ(hooks.vmConfigSeconds, 7);
  EXPECT_EQ(hooks.exitSeconds, 3);
  EXPECT_TRUE(hooks.nodeDialog);
  // smokeExitSeconds reads the same variable and gets the same 3.
  EXPECT_EQ(smokeExitSeconds(), 3);
}

TEST(ReadSmokeHooks, TheTemporaryFoldersExitFileClosesNothing) {
  test::TempFolder folder("smoke-exit");
  // TMP, TEMP and TMPDIR all point at a folder holding talvex-smoke-exit.txt with "3".
  ScopedEnvironment tmp("TMP", folder.Text());
  ScopedEnvironment temp("TEMP", folder.Text());
  ScopedEnvironment tmpdir("TMPDIR", folder.Text());
  ScopedEnvironment exit(std::string(kSmokeExitVariable), "");
  test::WriteFile(folder.File("talvex-smoke-exit.txt"), "3\n");
  // With the variable empty the file is not read, and the delay stays 0.
  EXPECT_EQ(smokeExitSeconds(), 0);
  const SmokeHooks hooks = readSmokeHooks(kPages);
  EXPECT_EQ(hooks.exitSeconds, 0);
  EXPECT_EQ(hooks.page, std::nullopt);
  EXPECT_EQ(hooks.vmConfigSeconds, 0);
  EXPECT_FALSE(hooks.nodeDialog);
}

}  // namespace
}  // namespace talvex::ui
