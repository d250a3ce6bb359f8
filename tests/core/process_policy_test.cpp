/*
 * Checks the process policy: the built-in list of target names, how a raw name or path is
 * normalised, and which names each proxy mode targets. It also checks which inherited helper
 * processes are ignored, how an instance number is read from a command line, and that only the
 * enabled flag makes a node usable. Names are normalised before comparison, so the target and
 * ignore checks accept paths, missing extensions and any letter case.
 */
#include "core/process_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace talvex::core {
namespace {

using contracts::ProfileSettings;
using contracts::ProxyMode;

// Pins the size and four positions, so a reordered or lost entry shows up.
TEST(DefaultTargetProcesses, HoldsTheEmulatorBackEndsInOrder) {
  ASSERT_EQ(DefaultTargetProcesses.size(), 25u);
  EXPECT_EQ(DefaultTargetProcesses.front(), "uemuheadless.exe");
  EXPECT_EQ(DefaultTargetProcesses[7], "51_2227001HD-Network.exe");
  EXPECT_EQ(DefaultTargetProcesses[17], "LsBoxHeaDless.exe");
  EXPECT_EQ(DefaultTargetProcesses.back(), "MuMuNxDevice.exe");
}

// The target check compares against the built-in entries without normalising them.
TEST(DefaultTargetProcesses, EntriesAreAlreadyNormalised) {
  for (std::string_view entry : DefaultTargetProcesses) {
    EXPECT_EQ(NormalizeProcessName(entry), entry);
  }
}

struct NormalizeCase {
  std::string input;
  std::string want;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.input; }

class NormalizeProcessNameTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeProcessNameTest, GivesTheNormalForm) {
  EXPECT_EQ(NormalizeProcessName(GetParam().input), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeProcessNameTest,
    ::testing::Values(NormalizeCase{"Game.exe", "Game.exe"},
                      NormalizeCase{"  Game.EXE\t", "Game.EXE"},
                      NormalizeCase{"Game", "Game.exe"},
                      NormalizeCase{"C:\\Program Files\\Emu\\Emu.Exe", "Emu.Exe"},
                      NormalizeCase{"/opt/emu/run", "run.exe"},
                      NormalizeCase{"a/b\\c.exe", "c.exe"},
                      NormalizeCase{"tool.exe.bak", "tool.exe.bak.exe"},
                      NormalizeCase{"\u3000emu.exe\u00a0", "emu.exe"},
                      NormalizeCase{"folder\\", ".exe"},
                      NormalizeCase{"", ".exe"}));

struct PolicyCase {
  const char* label;
  ProxyMode mode;
  std::optional<std::vector<std::string>> binding;
  std::vector<std::string> custom;
  std::string name;
  bool want;
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.label; }

class IsTargetProcessTest : public ::testing::TestWithParam<PolicyCase> {};

// Sequential and VM modes use the built-in list. Binding uses its own list when that is present
// and non-empty, else the built-in one, and normalises its entries. Custom uses only the custom
// list, so an empty one targets nothing. Matches are whole names compared without case, so a
// longer name is not a target.
TEST_P(IsTargetProcessTest, FollowsTheModesList) {
  const PolicyCase& c = GetParam();
  ProfileSettings settings;
  settings.Mode = c.mode;
  settings.BindingProcessNames = c.binding;
  settings.CustomProcessNames = c.custom;
  EXPECT_EQ(IsTargetProcess(c.name, settings), c.want) << c.label;
}

// Shared empty custom list for cases that do not use one.
const std::vector<std::string> kNone;

// gtest parameter names may hold only letters, digits and underscores, so the cases are named by
// index rather than by their labels, which contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsTargetProcessTest,
    ::testing::Values(
        PolicyCase{"sequential built-in", ProxyMode::kSequential, std::nullopt, kNone, "MEmuHeadless.exe", true},
        PolicyCase{"case ignored", ProxyMode::kSequential, std::nullopt, kNone, "memuheadless.EXE", true},
        PolicyCase{"extension added", ProxyMode::kSequential, std::nullopt, kNone, "NoxVMHandle", true},
        PolicyCase{"path stripped", ProxyMode::kSequential, std::nullopt, kNone, "D:\\Nox\\bin\\NoxVMHandle.exe", true},
        PolicyCase{"other process", ProxyMode::kSequential, std::nullopt, kNone, "chrome.exe", false},
        PolicyCase{"prefix of a target", ProxyMode::kSequential, std::nullopt, kNone, "MEmuHeadless2.exe", false},
        PolicyCase{"binding absent uses built-in", ProxyMode::kBinding, std::nullopt, kNone, "MuMuNxDevice.exe", true},
        PolicyCase{"binding empty uses built-in", ProxyMode::kBinding, std::vector<std::string>{}, kNone,
                   "HD-Player.exe", true},
        PolicyCase{"binding list replaces built-in", ProxyMode::kBinding, std::vector<std::string>{"game"}, kNone,
                   "HD-Player.exe", false},
        PolicyCase{"binding entry normalised", ProxyMode::kBinding, std::vector<std::string>{" C:\\x\\GAME "}, kNone,
                   "game.exe", true},
        PolicyCase{"custom empty targets nothing", ProxyMode::kCustom, std::nullopt, kNone, "MEmuHeadless.exe", false},
        PolicyCase{"custom entry", ProxyMode::kCustom, std::nullopt, {"Client.EXE"}, "client", true},
        PolicyCase{"custom ignores built-in", ProxyMode::kCustom, std::nullopt, {"Client.EXE"}, "HD-Player.exe", false},
        PolicyCase{"VM mode uses built-in", ProxyMode::kVM, std::nullopt, kNone, "VBoxHeadless.exe", true}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return "Case" + std::to_string(info.index); });

// Both names match after normalising, so paths, a missing extension, padding and case do not
// matter. A longer name does not match.
TEST(ShouldIgnoreInheritedProcess, IgnoresConsoleHostsAndCrashHandlersInAnyForm) {
  struct {
    const char* name;
    bool want;
  } cases[] = {
      {"conhost.exe", true},
      {"CONHOST.EXE", true},
      {"conhost", true},
      {"C:\\Program Files\\App\\crashpad_handler.exe", true},
      {" Crashpad_Handler.exe ", true},
      {"conhost2.exe", false},
      {"explorer.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldIgnoreInheritedProcess(c.name), c.want) << c.name;
}

struct NumberCase {
  const char* label;
  std::string name;
  std::string commandLine;
  std::string want;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.label; }

class ExtractSimulatorNumberTest : public ::testing::TestWithParam<NumberCase> {};

// For the device process, the number follows -v, which is case-sensitive and may be followed by
// blanks or none; --verbose is passed over and a --comment is ignored. For the headless hosts, the
// number comes from the --comment value, found only before --startvm; both options are also
// accepted in upper case. In these cases two hosts take the part after the comment's last dash,
// and the other takes the first run of digits. A number of 0 gives an empty string, and leading
// zeros are kept.
TEST_P(ExtractSimulatorNumberTest, ReadsTheInstanceNumber) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(ExtractSimulatorNumber(c.name, c.commandLine), c.want) << c.label;
}

// The last case puts multi-byte text before and inside the options, so the positions found while
// searching must stay right across such text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractSimulatorNumberTest,
    ::testing::Values(
        NumberCase{"mumu device option", "MuMuNxDevice.exe", "\"C:\\MuMu\\MuMuNxDevice.exe\" -v 3", "3"},
        NumberCase{"mumu device option zero", "MuMuNxDevice.exe", "MuMuNxDevice.exe -v 0", ""},
        NumberCase{"mumu device option without blank", "mumunxdevice.exe", "x -v12 -p 5", "12"},
        NumberCase{"mumu device option after tab", "MuMuNxDevice.exe", "x -v\t 7", "7"},
        NumberCase{"mumu device first matching option", "MuMuNxDevice.exe", "x --verbose -v 4", "4"},
        NumberCase{"mumu device option leading zero kept", "MuMuNxDevice.exe", "x -v 03", "03"},
        NumberCase{"mumu device option is case-sensitive", "MuMuNxDevice.exe", "x -V 3", ""},
        NumberCase{"mumu device ignores comment", "MuMuNxDevice.exe", "x --comment 5 --startvm y", ""},
        NumberCase{"blank command line", "MuMuNxDevice.exe", " \t", ""},
        NumberCase{"mumu player comment", "MuMuVMMHeadless.exe",
                   "MuMuVMMHeadless.exe --comment MuMuPlayer-12.0-3 --startvm abc", "3"},
        NumberCase{"quoted mumu player comment", "MuMuVMMHeadless.exe",
                   "h --comment \"MuMuPlayer-12.0-11\" --startvm \"{1-2}\"", "11"},
        NumberCase{"mumu misspelt product", "NemuHeadless.exe", "h --comment 'MuMuLayer-2-8' --startvm x", "8"},
        NumberCase{"mumu comment with two parts", "NemuHeadless.exe", "h --comment MuMuPlayer-12 --startvm x", "12"},
        NumberCase{"mumu comment third part zero", "NemuHeadless.exe", "h --comment MuMuPlayer-12.0-0 --startvm x", ""},
        NumberCase{"other comment first digits", "LdVBoxHeadless.exe", "h --comment leidian5 --startvm x", "5"},
        NumberCase{"leading zero kept", "LdVBoxHeadless.exe", "h --comment Nox_05 --startvm x", "05"},
        NumberCase{"comment zero", "LdVBoxHeadless.exe", "h --comment leidian0 --startvm x", ""},
        NumberCase{"comment without digits", "LdVBoxHeadless.exe", "h --comment leidian --startvm x", ""},
        NumberCase{"comment after start option", "LdVBoxHeadless.exe", "h --startvm x --comment leidian5", ""},
        NumberCase{"no start option", "LdVBoxHeadless.exe", "h --comment leidian5", ""},
        NumberCase{"options in upper case", "LdVBoxHeadless.exe", "h --COMMENT Box9 --STARTVM x", "9"},
        NumberCase{"non-ASCII text keeps offsets", "LdVBoxHeadless.exe", "模拟器 --comment 多开-4 --startvm 甲", "4"}));

// A past expiry does not make an enabled node unusable, and having no expiry does not make a
// disabled one usable.
TEST(IsNodeUsable, CountsOnlyTheEnabledFlag) {
  contracts::NodeRecord node;
  node.Enabled = true;
  node.ExpiresOn = contracts::DateOnly{2000, 1, 1};
  EXPECT_TRUE(IsNodeUsable(node));
  node.Enabled = false;
  node.ExpiresOn.reset();
  EXPECT_FALSE(IsNodeUsable(node));
}

}  // namespace
}  // namespace talvex::core
