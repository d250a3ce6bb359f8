/*
 * Runs coroutines on a real io_context under the crash guard, with the crash log redirected into a
 * temporary folder. A throwing coroutine must leave exactly one log entry naming its site and
 * failure while the loop and the other coroutines carry on, and coroutines that return normally
 * must create no log file at all.
 */
#include "crash/asio_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "crash/crash_log.hpp"
#include "crash/sites.hpp"

namespace talvex::crash {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

asio::awaitable<void> failingRelay() {
  // Posting first makes the throw happen on a later turn of the loop, after the spawn call has
  // returned.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  throw std::runtime_error("relay exploded");
}

asio::awaitable<int> countingTask(int& runs) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return ++runs;
}

asio::awaitable<int> failingValueTask() {
  // The co_return makes this a coroutine, so the throw happens only once the loop starts running
  // it, not when it is created.
  throw std::runtime_error("no value");
  co_return 0;
}

class CompletionGuardOnDisk : public ::testing::Test {
 protected:
  std::string crashLog() const { return test::ReadFile(path_); }

  // Members initialise in declaration order: the folder must exist before path_ names a file in
  // it, and the override reads path_.
  TempFolder folder_;
  std::string path_ = folder_.File("crash.log");
  ScopedEnvironment override_{"TALVEX_CRASH_LOG", path_};
  asio::io_context io_;
};

TEST_F(CompletionGuardOnDisk, ReportsAFailedCoroutineOnceAndTheLoopGoesOn) {
  int runs = 0;
  SpawnGuarded(io_, failingRelay(), kSiteDpRelay);
  SpawnGuarded(io_, countingTask(runs), kSiteDpCopy);
  EXPECT_NO_THROW(io_.run());
  EXPECT_EQ(runs, 1);
  const std::string log = crashLog();
  EXPECT_EQ(testing::EntryCount(log), 1u);
  EXPECT_NE(log.find("\n位置: dp.relay\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\npanic: relay exploded\n"), std::string::npos) << log;
}

TEST_F(CompletionGuardOnDisk, ReportsACoroutineWithAValueToo) {
  // A coroutine returning a value is spawned with the guard as its completion handler directly.
  asio::co_spawn(io_, failingValueTask(), CompletionGuard(kSiteVmgwAnswerDNS));
  io_.run();
  const std::string log = crashLog();
  EXPECT_NE(log.find("\n位置: vmgw.answerDNS\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\npanic: no value\n"), std::string::npos) << log;
}

TEST_F(CompletionGuardOnDisk, WritesNothingForCoroutinesThatReturn) {
  int runs = 0;
  SpawnGuarded(io_, countingTask(runs), kSiteVmgwServeConn);
  // Covers the executor overload of SpawnGuarded as well as the io_context one.
  SpawnGuarded(io_.get_executor(), countingTask(runs), kSiteVmgwServeConn);
  io_.run();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(test::Exists(path_));
}

}  // namespace
}  // namespace talvex::crash
