// The engine's life cycle: the first scan on the caller's thread, the ticking loop, scans that never
// overlap, a Stop that gives up on a hung scan, and a Start after Stop.
#include "engine/engine.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::engine {
namespace {

using namespace std::chrono_literals;
using contracts::ProxyMode;
using test::Active;
using test::Emulator;
using test::EngineRig;
using test::Node;
using SteadyClock = std::chrono::steady_clock;

TEST(EngineStart, RunsTheFirstScanOnTheCallersThreadBeforeReturning) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10)});
  rig.engine.Start();
  ASSERT_GE(rig.capture.Threads().size(), 1u);
  EXPECT_EQ(rig.capture.Threads()[0], std::this_thread::get_id());
  EXPECT_EQ(rig.alloc.Assignments().size(), 1u);
  rig.engine.Stop();
}

TEST(EngineStart, SecondStartDoesNothing) {
  EngineRig rig;
  rig.capture.Set({});
  rig.engine.Start();
  rig.engine.Start();
  EXPECT_EQ(rig.capture.Calls(), 1);
  rig.engine.Stop();
}

TEST(EngineLoop, ScansOnEveryTickOnItsOwnThread) {
  EngineRig rig(50ms);
  rig.capture.Set({});
  rig.engine.Start();
  ASSERT_TRUE(rig.capture.WaitCalls(4));
  rig.engine.Stop();
  const std::vector<std::thread::id> threads = rig.capture.Threads();
  EXPECT_NE(threads[1], std::this_thread::get_id());
  EXPECT_EQ(threads[2], threads[1]);
}

TEST(EngineLoop, OneTickWaitsWhileAScanRunsAndTheRestAreDropped) {
  EngineRig rig(200ms);
  rig.capture.Set({});
  std::mutex endMu;
  SteadyClock::time_point slowEnd;
  rig.capture.During([&](int call) {
    if (call != 2) return;
    std::this_thread::sleep_for(1000ms);  // five ticks fall due meanwhile
    std::lock_guard lock(endMu);
    slowEnd = SteadyClock::now();
  });
  rig.engine.Start();
  ASSERT_TRUE(rig.capture.WaitCalls(5));
  rig.engine.Stop();
  const std::vector<SteadyClock::time_point> times = rig.capture.Times();
  std::lock_guard lock(endMu);
  // The slow scan began on a tick and lasted whole intervals, so the next tick of the grid is still
  // most of an interval away: a scan in the first half-interval is the tick that waited.
  int soonAfter = 0;
  for (std::size_t i = 2; i < times.size(); ++i) {
    if (times[i] >= slowEnd && times[i] < slowEnd + 100ms) ++soonAfter;
  }
  EXPECT_EQ(soonAfter, 1) << "one waiting tick runs at once, the other four are dropped";
}

TEST(EngineLoop, FailingScanIsReportedUnderItsSiteAndTheLoopGoesOn) {
  talvex::test::TempFolder folder;
  const std::string crashLog = folder.File("crash.log");
  talvex::test::ScopedEnvironment redirect("TALVEX_CRASH_LOG", crashLog);
  EngineRig rig(50ms);
  rig.capture.Set({});
  rig.capture.During([](int call) {
    if (call == 2) throw std::runtime_error("扫描出错");
  });
  rig.engine.Start();
  // The failing scan's crash report is written on the engine thread before the next scan; under
  // Wine its stack walk alone takes seconds, longer still in the unity-built binaries.
  ASSERT_TRUE(rig.capture.WaitCalls(4, std::chrono::seconds(30)));
  rig.engine.Stop();
  const std::string log = talvex::test::ReadFile(crashLog);
  EXPECT_NE(log.find("位置: engine.scan"), std::string::npos) << log;
  EXPECT_NE(log.find("扫描出错"), std::string::npos) << log;
}

TEST(EngineScan, ScansNeverOverlapSoNoProcessIsCommittedTwice) {
  EngineRig rig;
  rig.provider.Set({Node("1")}, Active());
  rig.capture.Set({Emulator(10)});
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  rig.capture.During([&](int) {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(100ms);
    --inside;
  });
  std::atomic<int> commits{0};
  rig.engine.SetPolicySink([&](std::span<const contracts::AssignmentSnapshot> assignments,
                               std::span<const contracts::NodeRecord>, std::span<const std::int32_t>, bool) {
    // A commit shows as an assignment whose traffic was never reported; count the fresh ones.
    for (const contracts::AssignmentSnapshot& a : assignments) {
      if (a.State == "等待网络连接") ++commits;
    }
    rig.engine.UpdateTraffic(10, 1, 1, true, "");
  });
  std::thread other([&] { rig.engine.Scan(); });
  rig.engine.Scan();
  other.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(rig.capture.Calls(), 2);
  EXPECT_EQ(commits.load(), 1);
}

TEST(EngineStop, GivesUpOnAHungScanAfterTwoSecondsAndThatScanStartsNothing) {
  EngineRig rig(50ms);
  rig.provider.Set({}, Active(ProxyMode::kVM));
  rig.capture.Set({});
  rig.vm->holdRefresh = 2;  // the loop's first scan hangs in the VM refresh
  rig.engine.Start();
  ASSERT_TRUE(rig.vm->WaitStatusRefreshes(2));

  const SteadyClock::time_point before = SteadyClock::now();
  rig.engine.Stop();
  const auto took = SteadyClock::now() - before;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3500ms);
  {
    std::lock_guard lock(rig.vm->mu);
    EXPECT_EQ(rig.vm->gatewayStops, 1);
  }

  rig.vm->Release();
  ASSERT_TRUE(rig.vm->WaitAnswers(2));
  std::lock_guard lock(rig.vm->mu);
  EXPECT_EQ(rig.vm->mayStartAnswers, (std::vector<bool>{true, false}));
}

TEST(EngineStop, WithoutStartDoesNothing) {
  EngineRig rig;
  rig.engine.Stop();
  std::lock_guard lock(rig.vm->mu);
  EXPECT_EQ(rig.vm->gatewayStops, 0);
}

TEST(EngineStart, AfterStopRunsItsFirstScanAndItsLoopEndsAtOnce) {
  EngineRig rig(50ms);
  rig.capture.Set({});
  rig.engine.Start();
  ASSERT_TRUE(rig.capture.WaitCalls(2));
  rig.engine.Stop();
  const int afterStop = rig.capture.Calls();

  rig.engine.Start();
  EXPECT_EQ(rig.capture.Calls(), afterStop + 1);
  std::this_thread::sleep_for(300ms);  // six intervals
  EXPECT_EQ(rig.capture.Calls(), afterStop + 1);
  const SteadyClock::time_point before = SteadyClock::now();
  rig.engine.Stop();
  EXPECT_LT(SteadyClock::now() - before, 500ms);
}

}  // namespace
}  // namespace talvex::engine
