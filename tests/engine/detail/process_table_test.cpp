// Exit detection and decision order over the captured process table.
#include "engine/detail/process_table.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvex::engine {
namespace {

// A one-row table keyed by `pid`, holding the given creation ticks.
ProcessTable TableWith(std::int32_t pid, std::int64_t ticks) {
  core::ProcessSnapshot process;
  process.ProcessID = pid;
  process.CreationTimeUtcTicks = ticks;
  return {{pid, process}};
}

struct ExitCase {
  const char* name;
  contracts::ProcessIdentity recorded;
  std::int64_t listedTicks;  // of PID 10
  bool exited;
};

class Exited : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exited, TellsAGoneOrReusedIDFromTheSameProcess) {
  // A PID missing from the table, or present with different ticks (the ID was reused), counts as
  // exited. When either side's ticks are 0, only the ID is compared.
  EXPECT_EQ(exited(GetParam().recorded, TableWith(10, GetParam().listedTicks)), GetParam().exited);
}

INSTANTIATE_TEST_SUITE_P(
    Identities, Exited,
    ::testing::Values(ExitCase{"IDGone", {11, 500}, 500, true},
                      ExitCase{"SameTicks", {10, 500}, 500, false},
                      ExitCase{"OtherTicks", {10, 500}, 501, true},
                      ExitCase{"RecordedTicksUnknown", {10, 0}, 501, false},
                      ExitCase{"ListedTicksUnknown", {10, 500}, 0, false},
                      ExitCase{"BothUnknown", {10, 0}, 0, false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(OrderedProcesses, SortsByTheSnapshotsOwnProcessID) {
  ProcessTable table;
  for (std::int32_t pid : {30, 4, 1200, 8}) {
    core::ProcessSnapshot process;
    process.ProcessID = pid;
    table.emplace(pid, process);
  }
  // A row filed under the wrong key still takes its own ID's place.
  core::ProcessSnapshot misfiled;
  misfiled.ProcessID = 5;
  table.emplace(2000, misfiled);
  std::vector<std::int32_t> order;
  // orderedProcesses returns pointers into the table, so `table` must outlive the loop.
  for (const core::ProcessSnapshot* process : orderedProcesses(table)) order.push_back(process->ProcessID);
  EXPECT_EQ(order, (std::vector<std::int32_t>{4, 5, 8, 30, 1200}));
}

}  // namespace
}  // namespace talvex::engine
