/*
 * Checks normalizeSettings against a table of cases, each of which turns one copy of normalBase()
 * into the input and another copy into the expected output, so a case states only the fields it
 * touches. The table pins the rules: WindowsPerNode is clamped to 1..10; custom process names are
 * trimmed, stripped of folders, given .exe and deduplicated without regard to case; VM rules and
 * excluded IDs are trimmed and deduplicated; a blank subnet gets a default; other fields pass
 * through. A second test checks that normalising an already normalised value changes nothing.
 */
#include "store/detail/normalize_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace talvex::store::detail {
namespace {

using contracts::ProfileSettings;
using contracts::VMRule;
using Strings = std::vector<std::string>;

// Settings that normalisation leaves alone, as the starting point of every case.
ProfileSettings normalBase() {
  ProfileSettings s;
  // WindowsPerNode 3 lies inside 1..10 and the subnet is not blank, so neither rule rewrites them,
  // and expected differs from given only where a case says.
  s.WindowsPerNode = 3;
  s.VMSubnet = "10.0.0";
  return s;
}

// Both lambdas start from normalBase(), so a field left alone in expected asserts that
// normalisation keeps it, and an empty expected lambda asserts the field ends at its normalBase()
// value.
struct Case {
  std::string_view name;
  std::function<void(ProfileSettings&)> given;
  std::function<void(ProfileSettings&)> expected;  // applied to normalBase()
};

// Worked example from the second process-name case: " b.exe " trims to b.exe and "A" gains .exe to
// become A.exe. "B.EXE" matches b.exe ignoring case and "a.exe" matches A.exe, so both are dropped
// and the first spellings stay in input order.
const Case kCases[] = {
    {"windows per node 15 becomes 10", [](ProfileSettings& s) { s.WindowsPerNode = 15; }, [](ProfileSettings& s) { s.WindowsPerNode = 10; }},
    {"windows per node 10 stays", [](ProfileSettings& s) { s.WindowsPerNode = 10; }, [](ProfileSettings& s) { s.WindowsPerNode = 10; }},
    {"windows per node 1 stays", [](ProfileSettings& s) { s.WindowsPerNode = 1; }, [](ProfileSettings& s) { s.WindowsPerNode = 1; }},
    {"windows per node 0 becomes 1", [](ProfileSettings& s) { s.WindowsPerNode = 0; }, [](ProfileSettings& s) { s.WindowsPerNode = 1; }},
    {"negative windows per node becomes 1", [](ProfileSettings& s) { s.WindowsPerNode = -4; },
     [](ProfileSettings& s) { s.WindowsPerNode = 1; }},
    {"custom names Game, game.EXE and a blank give Game.exe",
     [](ProfileSettings& s) { s.CustomProcessNames = {"Game", "game.EXE", "  "}; },
     [](ProfileSettings& s) { s.CustomProcessNames = {"Game.exe"}; }},
    {"custom names keep their first spelling and order",
     [](ProfileSettings& s) { s.CustomProcessNames = {" b.exe ", "A", "B.EXE", "a.exe"}; },
     [](ProfileSettings& s) { s.CustomProcessNames = {"b.exe", "A.exe"}; }},
    {"custom names lose their folder", [](ProfileSettings& s) { s.CustomProcessNames = {R"(C:\Games\x.exe)", "/opt/y"}; },
     [](ProfileSettings& s) { s.CustomProcessNames = {"x.exe", "y.exe"}; }},
    {"a bare .exe is dropped", [](ProfileSettings& s) { s.CustomProcessNames = {".exe", ".EXE", "\\.exe"}; },
     [](ProfileSettings&) {}},
    {"three VM rules A, ' a ' and blank leave the first",
     [](ProfileSettings& s) { s.VMRules = {{"A", "1"}, {" a ", "2"}, {"  ", "3"}}; },
     [](ProfileSettings& s) { s.VMRules = {{"A", "1"}}; }},
    {"VM rules are trimmed with their case kept",
     [](ProfileSettings& s) { s.VMRules = {{" Vm-1\t", " 7 "}, {"vm-2", ""}}; },
     [](ProfileSettings& s) { s.VMRules = {{"Vm-1", "7"}, {"vm-2", ""}}; }},
    {"VM IDs are trimmed of Unicode blanks",
     [](ProfileSettings& s) { s.VMRules = {{"\u3000vm\u00A0", "1"}}; },
     [](ProfileSettings& s) { s.VMRules = {{"vm", "1"}}; }},
    {"a blank VM subnet becomes 192.168.80", [](ProfileSettings& s) { s.VMSubnet = " \t"; },
     [](ProfileSettings& s) { s.VMSubnet = "192.168.80"; }},
    {"an empty VM subnet becomes 192.168.80", [](ProfileSettings& s) { s.VMSubnet = ""; },
     [](ProfileSettings& s) { s.VMSubnet = "192.168.80"; }},
    {"any other VM subnet stays untrimmed", [](ProfileSettings& s) { s.VMSubnet = " 10.1.2 "; },
     [](ProfileSettings& s) { s.VMSubnet = " 10.1.2 "; }},
    {"excluded VM IDs are trimmed, blanks and repeats dropped",
     [](ProfileSettings& s) { s.VMExcludedIDs = {" X ", "", "x", " y", "\u3000"}; },
     [](ProfileSettings& s) { s.VMExcludedIDs = {"X", "y"}; }},
    {"the mode is not validated", [](ProfileSettings& s) { s.Mode = static_cast<contracts::ProxyMode>(7); },
     [](ProfileSettings& s) { s.Mode = static_cast<contracts::ProxyMode>(7); }},
    {"binding process names are left untouched",
     [](ProfileSettings& s) { s.BindingProcessNames = Strings{" a ", "A", ""}; },
     [](ProfileSettings& s) { s.BindingProcessNames = Strings{" a ", "A", ""}; }},
    {"other fields stay",
     [](ProfileSettings& s) {
       // Non-default values, including a map key with surrounding spaces, show that normalisation
       // neither trims nor resets fields outside its rules.
       s.BlockLocalIP = true;
       s.RemoteDNS = true;
       s.IsActive = true;
       s.VMNetworkResults = std::map<std::string, contracts::VMNetworkResult>{{" k ", {}}};
       s.WindowPlacement = contracts::WindowPlacement{1, 2, 3, 4, "m", true};
     },
     [](ProfileSettings& s) {
       s.BlockLocalIP = true;
       s.RemoteDNS = true;
       s.IsActive = true;
       s.VMNetworkResults = std::map<std::string, contracts::VMNetworkResult>{{" k ", {}}};
       s.WindowPlacement = contracts::WindowPlacement{1, 2, 3, 4, "m", true};
     }},
};

TEST(NormalizeSettings, AppliesEachRule) {
  for (const Case& c : kCases) {
    ProfileSettings given = normalBase();
    c.given(given);
    ProfileSettings expected = normalBase();
    c.expected(expected);
    // A failing case does not stop the loop, and the streamed name identifies which rule broke.
    EXPECT_EQ(normalizeSettings(given), expected) << c.name;
  }
}

// The input hits several rules at once: 99 clamps to 10, "a" and "A.exe" collapse to a.exe, " x "
// and "X" leave only the first rule, and the empty subnet takes the default. The second pass
// therefore sees normalised data and must return it unchanged.
TEST(NormalizeSettings, IsIdempotent) {
  ProfileSettings s = normalBase();
  s.WindowsPerNode = 99;
  s.CustomProcessNames = {"a", "A.exe", "b"};
  s.VMRules = {{" x ", " 1 "}, {"X", "2"}};
  s.VMSubnet = "";
  s.VMExcludedIDs = {" z ", "Z"};
  const ProfileSettings once = normalizeSettings(s);
  EXPECT_EQ(normalizeSettings(once), once);
}

}  // namespace
}  // namespace talvex::store::detail
