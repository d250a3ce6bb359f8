/*
 * Checks the Ticker's tick loop: each tickerProc call runs every registered function in the order
 * registered and counts one tick. A function that throws is written to the crash log under ui.tick
 * with its message, and the functions after it still run. A function registered during a tick
 * first runs on the next tick, and an empty one is skipped without a log entry. With
 * TALVEX_UI_TRACE set, only the first three ticks are traced to the app log.
 */
#include "ui/ticker/ticker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "applog/applog.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// Members initialise in declaration order, so the temporary folder exists before the crash log
// path is taken from it. Both environment variables then point into it for the test's lifetime.
class TickerTest : public ::testing::Test {
 protected:
  std::string crashLog() const { return test::ReadFile(crashLog_); }
  std::string appLog() const { return test::ReadFile(applog::Path()); }

  TempFolder folder_{"ticker"};
  std::string crashLog_ = folder_.File("crash.log");
  ScopedEnvironment crash_{"TALVEX_CRASH_LOG", crashLog_};
  ScopedEnvironment data_{"ProgramData", folder_.Text()};
};

TEST_F(TickerTest, RunsEveryFunctionInOrderOnEachTick) {
  Ticker ticker;
  std::vector<std::string> ran;
  for (const char* name : {"nodes", "status", "settings", "about"}) {
    ticker.registerTick([&ran, name] { ran.emplace_back(name); });
  }
  ticker.tickerProc();
  ticker.tickerProc();
  EXPECT_EQ(ran, (std::vector<std::string>{"nodes", "status", "settings", "about", "nodes", "status", "settings",
                                           "about"}));
  EXPECT_EQ(ticker.ticks(), 2);
}

TEST_F(TickerTest, AFailingRefreshIsReportedUnderUiTickAndTheNextOnesStillRun) {
  Ticker ticker;
  int after = 0;
  ticker.registerTick([] { throw std::runtime_error("status refresh failed"); });
  ticker.registerTick([&after] { ++after; });
  ticker.tickerProc();
  ticker.tickerProc();
  EXPECT_EQ(after, 2);
  const std::string entries = crashLog();
  EXPECT_NE(entries.find("位置: ui.tick\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("panic: status refresh failed\n"), std::string::npos) << entries;
}

TEST_F(TickerTest, AFunctionRegisteredDuringATickRunsFromTheNextOne) {
  Ticker ticker;
  int late = 0;
  bool registered = false;
  ticker.registerTick([&] {
    // Guards the registration so only one late function is added, however many ticks run.
    if (registered) return;
    registered = true;
    ticker.registerTick([&late] { ++late; });
  });
  ticker.tickerProc();
  EXPECT_EQ(late, 0);
  ticker.tickerProc();
  EXPECT_EQ(late, 1);
}

TEST_F(TickerTest, TracesOnlyTheFirstThreeTicks) {
  const ScopedEnvironment trace("TALVEX_UI_TRACE", "1");
  Ticker ticker;
  for (int i = 0; i < 5; ++i) ticker.tickerProc();
  const std::string log = appLog();
  for (const char* line : {"[ui] tick 1\r\n", "[ui] tick 2\r\n", "[ui] tick 3\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("[ui] tick 4"), std::string::npos) << log;
}

TEST_F(TickerTest, AnEmptyFunctionIsSkipped) {
  Ticker ticker;
  int ran = 0;
  ticker.registerTick({});
  ticker.registerTick([&ran] { ++ran; });
  ticker.tickerProc();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(crashLog(), "");
}

}  // namespace
}  // namespace talvex::ui
