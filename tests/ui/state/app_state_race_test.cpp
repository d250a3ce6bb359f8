// Everything at once, for ThreadSanitizer: a test job merging into 5,000 nodes while the engine
// scans, the window thread deletes nodes and saves the profile, and readers take the list.
#include "ui/state/app_state.hpp"

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ui/state/app_state_fixture.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

using contracts::NodeRecord;

constexpr int kNodes = 5000;

// Distinct endpoints on a loopback address where nothing listens: each test fails at once.
std::vector<NodeRecord> manyNodes() {
  std::vector<NodeRecord> nodes;
  for (int i = 1; i <= kNodes; ++i) {
    nodes.push_back(talvex::test::MakeNode(
        {.id = std::to_string(i), .host = "127.0.0.2", .port = static_cast<std::int32_t>(20000 + i)}));
  }
  return nodes;
}

TEST(AppStateRace, AJobMergesIntoFiveThousandNodesBesideScansDeletesAndSaves) {
  test::StateRig rig;
  std::unique_ptr<AppState> state = rig.Open();
  ASSERT_TRUE(state->SaveNodes(manyNodes()).ok());
  const std::int64_t ticks = engine::ticksFromUnixNanos(contracts::Now().unixNanos);
  rig.capture.Set({engine::test::Emulator(801, ticks), engine::test::Emulator(802, ticks + 1)});
  state->StartRuntime();
  engine::Engine& engine = *state->Runtime();
  ASSERT_TRUE(state->StartTest({"1"}, "test").ok());  // a short job first: the merge path warms up
  ASSERT_TRUE(test::JobEnds(*state));

  std::vector<std::string> all;
  for (int i = 1; i <= kNodes; ++i) all.push_back(std::to_string(i));
  ASSERT_TRUE(state->StartTest(all, "test").ok());

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) engine.Scan();
  });
  threads.emplace_back([&] {
    while (!stop) {
      NodeList list = state->Nodes();
      std::set<std::string> ids;
      for (const NodeRecord& node : *list) ids.insert(node.ID);
      EXPECT_EQ(ids.size(), list->size()) << "IDs are unique in every published list";
      std::ignore = state->AssignedProcessIDs();
      std::ignore = state->Job();
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < 20 && !stop; ++round) {
      contracts::ProfileSettings profile = state->Settings();
      profile.WindowsPerNode = 1 + round % 3;
      profile.VMRules = {{"vm", std::to_string(1 + round)}};
      EXPECT_TRUE(state->SaveSettings(profile).ok());
      std::this_thread::sleep_for(20ms);
    }
  });
  // The window thread: deletes the last node and one in the middle, so every delete renumbers the
  // upper half while the lower half keeps its IDs (and so its results).
  for (int round = 0; round < 10; ++round) {
    const int size = kNodes - 2 * round;
    ASSERT_TRUE(state->DeleteNodes({std::to_string(size), std::to_string(kNodes / 2)}).ok());
    std::this_thread::sleep_for(30ms);
  }
  // Bounded for the sanitizer's pace: what was tested by then is merged.
  if (!test::JobEnds(*state, 20s)) state->CancelJob();
  ASSERT_TRUE(test::JobEnds(*state));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  state->StopRuntime();
  state.reset();  // joins the job's task, its merge included

  std::vector<NodeRecord> stored = rig.Stored().Nodes;
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(kNodes - 20));
  int testedCount = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].ID, std::to_string(i + 1));
    // Every node keeps its own endpoint, renumbered or not.
    const std::int32_t original = static_cast<std::int32_t>(i + 1) + (i + 1 >= kNodes / 2 ? 10 : 0);
    EXPECT_EQ(stored[i].Port, 20000 + original) << "node " << stored[i].ID;
    if (stored[i].LastHealth != "未验证") ++testedCount;
  }
  EXPECT_GT(testedCount, 0) << "the lower half kept its IDs, so its results merged";
}

}  // namespace
}  // namespace talvex::ui
