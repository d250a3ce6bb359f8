/*
 * Drives registerWithRetries through a RegisterSteps whose call, resetService, sleep and
 * systemText are all test lambdas. call replays a scripted list of driver results, and the other
 * three count resets, record waits and render error text. The cases pin down the contract: the
 * disabled and bad-net-path failures reset the service, wait 500 ms and call again, up to three
 * calls in all. An already-running result counts as success, the reboot and pending-deletion
 * results stop at once, and the last failure is described with its advice.
 */
#include "nfapi/detail/register_retries.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace talvex::nfapi::detail {
namespace {

using std::chrono::milliseconds;

struct RetryCase {
  const char* name;
  std::vector<DriverCall> calls;  // the results of the successive calls
  int expectedCalls;
  int expectedResets;
  const char* error;  // empty: success
};

class RegisterWithRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RegisterWithRetries, FollowsTheScriptedResults) {
  const RetryCase& c = GetParam();
  int calls = 0;
  int resets = 0;
  std::vector<milliseconds> waits;
  RegisterSteps steps;
  // at() throws once the number of calls exceeds the script, so an unexpected extra call fails the
  // test instead of reading past the list.
  steps.call = [&] { return c.calls.at(static_cast<std::size_t>(calls++)); };
  steps.resetService = [&] { ++resets; };
  steps.sleep = [&](milliseconds wait) { waits.push_back(wait); };
  // Produces "text <code>", which is how "Win32=text 1058" ends up in the expected failure
  // message.
  steps.systemText = [](std::uint32_t code) { return "text " + std::to_string(code); };

  const contracts::Status status = registerWithRetries(steps);

  EXPECT_EQ(calls, c.expectedCalls);
  EXPECT_EQ(resets, c.expectedResets);
  // Every reset must be followed by exactly one 500 ms wait: two resets give {500 ms, 500 ms}, a
  // second in all.
  EXPECT_EQ(waits, std::vector<milliseconds>(static_cast<std::size_t>(c.expectedResets), milliseconds(500)));
  if (std::string(c.error).empty()) {
    EXPECT_TRUE(status.ok()) << status.error().message();
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RegisterWithRetries,
    ::testing::Values(
        RetryCase{"FirstCallSucceeds", {{0, 0}}, 1, 0, ""},
        RetryCase{"DisabledTwiceThenSuccessWaitsOneSecond", {{-1, 1058}, {-1, 1058}, {0, 0}}, 3, 2, ""},
        RetryCase{"BadNetPathOnceThenSuccess", {{-1, 53}, {0, 0}}, 2, 1, ""},
        RetryCase{"AlreadyRunningIsSuccess", {{-1, 1056}}, 1, 0, ""},
        RetryCase{"DisabledThenAlreadyRunning", {{-1, 1058}, {-1, 1056}}, 2, 1, ""},
        RetryCase{"DisabledThreeTimesFailsOnTheThird",
                  {{-1, 1058}, {-1, 1058}, {-1, 1058}},
                  3,
                  2,
                  "NetFilter 驱动注册或启动失败，NF=-1，Win32=text 1058"},
        RetryCase{"RebootNeededIsNotRetried", {{-5, 0}}, 1, 0, "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用"},
        RetryCase{"PendingDeletionIsNotRetried",
                  {{-1, 1072}},
                  1,
                  0,
                  "NetFilter 服务处于“待删除”状态，请重启电脑后重新启动 TALVEX（NF=-1）"},
        RetryCase{"RetryEndingInAnotherFailureGivesItsAdvice",
                  {{-1, 53}, {-2, 5}},
                  2,
                  1,
                  "NetFilter 驱动注册或启动失败（权限不足）：请以管理员身份运行（NF=-2）"}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::nfapi::detail
