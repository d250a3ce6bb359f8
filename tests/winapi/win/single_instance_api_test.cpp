/*
 * Tests AcquireSingleInstance and SingleInstance::Release using lock names built from a label and
 * the process id. The tests cover refusal of a second lock in the same process and refusal while a
 * helper process holds the name. They also check that the name can be taken once the helper has
 * ended, that Release frees the name and is harmless to repeat, and that an empty or moved-from
 * instance releases nothing. expectAnotherInstance checks that a refusal carries both the fixed
 * message and kAnotherInstanceCode.
 */
#include "winapi/single_instance.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "winapi/errors.hpp"
#include "winapi/win/helper_process.hpp"

namespace talvex::winapi {
namespace {

using testing::HelperProcess;
using testing::WatchedProcess;
using namespace std::chrono_literals;

// Unique per test process: other test binaries share this logon session (and Wine prefix).
std::string lockName(const char* what) {
  return std::string("TALVEX-winapi-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

void expectAnotherInstance(const contracts::Result<SingleInstance>& result) {
  // A failed ASSERT here returns from this helper only, not from the calling test.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "已有另一个实例正在运行");
  EXPECT_TRUE(result.error().has(kAnotherInstanceCode));
}

TEST(AcquireSingleInstance, RefusesASecondLockInTheSameProcess) {
  const std::string name = lockName("same");
  // `first` stays alive to the end of the test, so its lock is still held during the second
  // attempt.
  auto first = AcquireSingleInstance(name);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_TRUE(first->held());
  expectAnotherInstance(AcquireSingleInstance(name));
}

TEST(AcquireSingleInstance, RefusesWhileAnotherProcessHoldsTheLockAndTakesItAfter) {
  const std::string name = lockName("other");
  // Copying char by char into wchar_t is exact here, because the name is ASCII: a prefix, a label
  // and digits.
  HelperProcess holder({L"mutex", std::wstring(name.begin(), name.end())});
  const auto pids = holder.WaitForReports(1);
  ASSERT_EQ(pids.size(), 1u);
  expectAnotherInstance(AcquireSingleInstance(name));

  // The watch is opened before Terminate so the test can see when the process has ended.
  const WatchedProcess watched(pids[0]);
  holder.Terminate();
  // The name is only taken again once the holder has ended, within at most 10 seconds.
  ASSERT_TRUE(watched.Ended(10s));
  auto after = AcquireSingleInstance(name);
  EXPECT_TRUE(after.ok()) << after.error().message();
}

TEST(SingleInstanceRelease, FreesTheNameOnceAndIsSafeToRepeat) {
  const std::string name = lockName("release");
  auto first = AcquireSingleInstance(name);
  ASSERT_TRUE(first.ok());
  first->Release();
  EXPECT_FALSE(first->held());
  // A second Release must have no effect.
  first->Release();
  auto again = AcquireSingleInstance(name);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(SingleInstanceRelease, DoesNothingOnAnEmptyOrMovedFromInstance) {
  // A default-constructed instance holds nothing, so Release has nothing to free.
  SingleInstance empty;
  empty.Release();
  EXPECT_FALSE(empty.held());

  const std::string name = lockName("move");
  auto first = AcquireSingleInstance(name);
  ASSERT_TRUE(first.ok());
  SingleInstance moved = std::move(*first);
  first->Release();  // the moved-from value holds nothing, so the lock stays
  EXPECT_TRUE(moved.held());
  // The moved-to value still owns the lock, so a new attempt is refused.
  expectAnotherInstance(AcquireSingleInstance(name));
}

}  // namespace
}  // namespace talvex::winapi
