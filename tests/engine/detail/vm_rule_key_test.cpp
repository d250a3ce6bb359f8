// The VM rule key.
#include "engine/detail/vm_rule_key.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/vm_plan.hpp"

namespace talvex::engine {
namespace {

struct KeyCase {
  const char* name;
  std::vector<std::string> names;
  std::string key;
};

class VMRuleKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VMRuleKey, SortsTheNamesByByteAndJoinsThem) {
  // Empty input gives "global". Otherwise the names are sorted by byte value and joined with
  // commas after "vm:", so "B.exe" (0x42) comes before "a.exe" (0x61) and duplicates are kept.
  EXPECT_EQ(vmRuleKeyFor(GetParam().names), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, VMRuleKey,
    ::testing::Values(KeyCase{"Empty", {}, "global"},
                      KeyCase{"One", {"vmnat.exe"}, "vm:vmnat.exe"},
                      KeyCase{"Unsorted", {"b.exe", "a.exe"}, "vm:a.exe,b.exe"},
                      KeyCase{"UpperCaseFirst", {"a.exe", "B.exe"}, "vm:B.exe,a.exe"},
                      KeyCase{"Duplicates", {"a.exe", "a.exe"}, "vm:a.exe,a.exe"},
                      KeyCase{"VMHostProcesses",
                              {core::VMHostProcesses.begin(), core::VMHostProcesses.end()},
                              "vm:VBoxHeadless.exe,vmnat.exe,vmware-vmx-debug.exe,vmware-vmx-stats.exe,"
                              "vmware-vmx.exe"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::engine
