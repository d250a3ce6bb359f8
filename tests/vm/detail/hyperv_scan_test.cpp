/*
 * Checks Hyper-V discovery. parseHyperVList turns PowerShell's "name|state|id" lines into Instance
 * values. HyperVCache::Scan reruns the Get-VM query only when its stored answer is too old or
 * caching is refused. The fixture scripts one PowerShell answer on a FakeHost and sets the fake
 * clock before each Scan. It also counts PowerShell runs on the scripted runner, so each test
 * reads the cache's decisions from that count.
 */
#include "vm/detail/hyperv_scan.hpp"

#include <gtest/gtest.h>

#include "vm/fake_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::FakeHost;
using namespace std::chrono_literals;

// A line counts only when it has exactly three parts, a non-empty name and an ID left over after
// trimming blanks and braces. The ID is lowercased. "Running" in any case means running, so "Off"
// and "Saved" are listed as stopped. The final line is read even without a line end.
TEST(ParseHyperVList, ThreePartLinesWithNameAndId) {
  const std::vector<Instance> vms = parseHyperVList(
      "Server 2019|Running|{5D7F1C2A-AAAA-BBBB-CCCC-DDDDEEEEFFFF}\r\n"
      "  Lab |running| 0a0b \n"
      "Off VM|Off|1234\n"
      "two|parts\n"
      "four|parts|here|x\n"
      "|Running|5678\n"
      "NoId|Running| {} \n"
      "\r\n"
      "Saved|Saved|{9}");
  EXPECT_EQ(vms, (std::vector<Instance>{
                     {"5d7f1c2a-aaaa-bbbb-cccc-ddddeeeeffff", "Server 2019", "hyperv", "", true, ""},
                     {"0a0b", "Lab", "hyperv", "", true, ""},
                     {"1234", "Off VM", "hyperv", "", false, ""},
                     {"9", "Saved", "hyperv", "", false, ""},
                 }));
}

class HyperVCacheTest : public ::testing::Test {
 protected:
  HyperVCacheTest() {
    host_.hyperV = true;
    // Every test starts with Hyper-V present and one VM answered. The ID "{ABC}" is what the tests
    // expect back as "abc".
    host_.runner->Answer(test::kPowerShell, hyperVQueryArguments(), "VM1|Running|{ABC}\n");
  }

  std::vector<Instance> scanAt(std::chrono::steady_clock::duration at, bool allowCache) {
    // The fake clock is absolute from the steady_clock epoch, so each step's `at` is a time point
    // rather than a delay since the last step.
    host_.clock = std::chrono::steady_clock::time_point{} + at;
    return cache_.Scan(host_.system(), allowCache, 10s);
  }
  std::size_t powerShellRuns() const { return host_.runner->RunsOf(test::kPowerShell); }

  FakeHost host_;
  HyperVCache cache_;
};

// Traced: the query at 0s serves the scan at 5s. At 10s the answer is exactly 10s old and is
// refused, so the age limit itself already counts as too old. The uncached scans at 16s and 17s
// each refresh the stored answer, so 25s and 26s reuse the one from 17s and 27s queries again.
TEST_F(HyperVCacheTest, ScanReusesTheAnswerForTenSecondsFromTheQuery) {
  struct {
    std::chrono::seconds at;
    bool allowCache;
    std::size_t wantRuns;
  } steps[] = {
      {0s, true, 1}, {5s, true, 1}, {10s, true, 2}, {15s, true, 2}, {16s, false, 3}, {17s, false, 4}, {25s, true, 4},
      {26s, true, 4}, {27s, true, 5},
  };
  for (const auto& step : steps) {
    const std::vector<Instance> vms = scanAt(step.at, step.allowCache);
    ASSERT_EQ(vms.size(), 1u) << step.at.count();
    EXPECT_EQ(vms[0].ID, "abc");
    EXPECT_EQ(powerShellRuns(), step.wantRuns) << step.at.count();
  }
}

TEST_F(HyperVCacheTest, RunsGetVMWithTheFixedArgumentsAndLimit) {
  scanAt(0s, true);
  ASSERT_EQ(host_.runner->runs().size(), 1u);
  const test::ScriptedRun run = host_.runner->runs()[0];
  EXPECT_EQ(run.program, test::kPowerShell);
  EXPECT_EQ(run.arguments, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                     "-Command",
                                                     "Get-VM | ForEach-Object { $_.Name + \"|\" + $_.State + \"|\" + $_.Id }"}));
  EXPECT_EQ(run.limit, 8000ms);
}

// With hyperV off, the scan returns an empty list without starting PowerShell. That empty list is
// held for the full ten seconds even after hyperV is turned back on.
TEST_F(HyperVCacheTest, WithoutTheKeyNoPowerShellRunsAndTheEmptyAnswerIsCached) {
  host_.hyperV = false;
  EXPECT_TRUE(scanAt(0s, true).empty());
  host_.hyperV = true;
  EXPECT_TRUE(scanAt(9s, true).empty());
  EXPECT_EQ(powerShellRuns(), 0u);
  EXPECT_EQ(scanAt(10s, true).size(), 1u);
}

TEST_F(HyperVCacheTest, FailedPowerShellGivesAnEmptyCachedAnswer) {
  // The last argument marks the scripted run as failed, so its output is never parsed.
  host_.runner->Answer(test::kPowerShell, hyperVQueryArguments(), "VM1|Running|{ABC}\n", false);
  EXPECT_TRUE(scanAt(0s, true).empty());
  EXPECT_TRUE(scanAt(5s, true).empty());
  // A failed query gives an empty list, and that empty list is cached like any answer, so the scan
  // at 5s does not retry.
  EXPECT_EQ(powerShellRuns(), 1u);
}

}  // namespace
}  // namespace talvex::vm::detail
