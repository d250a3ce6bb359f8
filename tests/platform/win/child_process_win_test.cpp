// The Windows runner against the fake tool: argument quoting through CreateProcessW, exit codes,
// limits, the cap and the OEM decoding.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_page.hpp"
#include "platform/errors.hpp"
#include "support/fake_tool.hpp"

namespace talvex::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Calls that do not test the limit get 20 seconds, so a slow process start cannot end them early.
constexpr milliseconds kGenerous{20000};

// Gone: cannot be opened any more, or has ended.
bool processGoneWithin(std::uint32_t pid, milliseconds wait) {
  // Only SYNCHRONIZE access is asked for; a process that cannot be opened counts as gone,
  // otherwise it is gone only if it ends within `wait`.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Each test gets a fresh fake tool folder with tool.exe planted in SetUp, and the real system
// runner.
class WinChildProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { tool_ = tools_.Plant("tool.exe"); }

  ChildProcessResult run(const std::vector<std::string>& arguments, milliseconds limit = kGenerous) {
    return runner_->Run(tool_, arguments, limit);
  }

  test::FakeToolFolder tools_;
  std::string tool_;
  std::shared_ptr<ChildProcessRunner> runner_ = SystemChildProcessRunner();
};

// The list covers empty text, blanks, tabs, trailing backslashes, quotes inside text, a backslash
// before a quote, a lone quote, non-ASCII text and shell metacharacters; the fake records the
// arguments it received, so equality means each one survived the command line intact.
TEST_F(WinChildProcessRunnerTest, HandsEveryArgumentOverAsCommandLineToArgvWSplitsIt) {
  const std::vector<std::string> arguments = {
      "list", "", "a b", "a\tb", "C:\\Virtual Machines\\", "C:\\a\\b\\", "say \"hi\"", "a\\\"b", "\"", "x\\\\",
      "以太网 2", "name=VMware Network Adapter VMnet1",
      "Get-VM | ForEach-Object { $_.Name + \"|\" + $_.State + \"|\" + $_.Id }"};
  // An empty default answer lets the call succeed whatever its arguments.
  tools_.AnswerOtherwise({});
  const ChildProcessResult result = run(arguments);
  ASSERT_TRUE(result.status.ok()) << result.status.error().message();
  const std::vector<test::FakeCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tool, "tool.exe");
  EXPECT_EQ(calls[0].arguments, arguments);
}

TEST_F(WinChildProcessRunnerTest, RunsAProgramInAFolderWithBlanks) {
  test::FakeToolFolder tools;
  const std::string spaced = tools.Folder() + "\\VMware Workstation";
  CreateDirectoryW(std::filesystem::path(test::PathOf(spaced)).c_str(), nullptr);
  std::filesystem::copy_file(test::PathOf(test::FakeToolExecutable()), test::PathOf(spaced + "\\vmrun.exe"));
  const ChildProcessResult result = runner_->Run(spaced + "\\vmrun.exe", {"-T", "ws", "list"}, kGenerous);
  // No scenario beside this copy: the fake says so with exit code 99.
  EXPECT_EQ(result.exitCode, 99);
}

TEST_F(WinChildProcessRunnerTest, ReportsExitCodes) {
  for (const int code : {0, 1, 255, 3}) {
    // Each answer matches only the argument list holding the code's text; the fake writes
    // "out\r\n" once and exits with that code.
    tools_.Answer(std::nullopt, std::vector<std::string>{std::to_string(code)}, {{"out\r\n", 1, "", code}});
    const ChildProcessResult result = run({std::to_string(code)});
    EXPECT_EQ(result.exitCode, code);
    EXPECT_EQ(result.output, "out\r\n");
    if (code == 0) {
      EXPECT_TRUE(result.status.ok()) << result.status.error().message();
      continue;
    }
    // A non-zero exit is an error of kind kToolExitStatus whose detail carries the exit code,
    // while the output is still returned.
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().code(), kToolExitStatus);
    EXPECT_EQ(result.status.error().detail(), code);
  }
}

TEST_F(WinChildProcessRunnerTest, FailsToStartAMissingProgram) {
  const std::string missing = tools_.PathOf("missing.exe");
  const ChildProcessResult result = runner_->Run(missing, {"x"}, kGenerous);
  ASSERT_FALSE(result.status.ok());
  EXPECT_EQ(result.status.error().code(), kToolStartFailed);
  // The message starts with a fixed prefix, then the path, then ": " and the system's reason; no
  // exit code exists, so it is -1.
  EXPECT_EQ(result.status.error().message().rfind("无法启动 " + missing + ": ", 0), 0u) << result.status.error().message();
  EXPECT_EQ(result.exitCode, -1);
}

TEST_F(WinChildProcessRunnerTest, AnswersSuccessiveCallsWithSuccessiveSteps) {
  tools_.Answer("tool.exe", std::vector<std::string>{"query", "VMnetDHCP"},
                {{"STATE: 3 STOP_PENDING"}, {"STATE: 3 STOP_PENDING"}, {"STATE: 1 STOPPED"}});
  std::vector<std::string> outputs;
  // Three steps but four calls: once the steps are used up, the last one keeps answering.
  for (int i = 0; i < 4; ++i) outputs.push_back(run({"query", "VMnetDHCP"}).output);
  EXPECT_EQ(outputs, (std::vector<std::string>{"STATE: 3 STOP_PENDING", "STATE: 3 STOP_PENDING", "STATE: 1 STOPPED",
                                               "STATE: 1 STOPPED"}));
}

TEST_F(WinChildProcessRunnerTest, CollectsOutputAndErrorOnOnePipe) {
  tools_.AnswerOtherwise({"out\n", 1, "err\n", 0});
  // Standard error follows standard output in the same captured text.
  EXPECT_EQ(run({}).output, "out\nerr\n");
}

TEST_F(WinChildProcessRunnerTest, EndsAHangingToolAndItsChildAtTheLimit) {
  tools_.AnswerOtherwise({"started\r\n", 1, "", 0, 0, true});
  // Long enough for a Wine process start on a busy machine, so the fake has written before it ends.
  const milliseconds limit(2500);
  const Clock::time_point start = Clock::now();
  // The run must end within a second after the 2500 ms limit, with the output written before the
  // kill kept.
  const ChildProcessResult result = run({"hang"}, limit);
  EXPECT_LT(Clock::now() - start, limit + milliseconds(1000));
  ASSERT_FALSE(result.status.ok());
  EXPECT_EQ(result.status.error().code(), kToolTimedOut);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.output, "started\r\n");
  const std::vector<test::FakeCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_NE(calls[0].childPid, 0u);
  // Both the fake and the child it started must be gone, so the whole process tree ends at the
  // limit, not only the direct child.
  EXPECT_TRUE(processGoneWithin(calls[0].pid, milliseconds(1000)));
  EXPECT_TRUE(processGoneWithin(calls[0].childPid, milliseconds(1000)));
}

TEST_F(WinChildProcessRunnerTest, NeverCallsTheTreeKillerForAToolThatEnded) {
  // The killer stands in for the job only at the limit; after an exit the ID may belong to another.
  bool called = false;
  // This runner gets a tree killer that only records being called.
  const std::shared_ptr<ChildProcessRunner> runner = SystemChildProcessRunner([&called](std::int32_t) { called = true; });
  tools_.AnswerOtherwise({"ok"});
  EXPECT_EQ(runner->Run(tool_, {}, kGenerous).output, "ok");
  EXPECT_FALSE(called);
}

TEST_F(WinChildProcessRunnerTest, KeepsFourMebibytesOfSix) {
  // 1024 bytes written 6 × 1024 times is 6 MiB of 'a'.
  tools_.AnswerOtherwise({std::string(1024, 'a'), 6 * 1024, "", 0});
  const Clock::time_point start = Clock::now();
  const ChildProcessResult result = run({});
  EXPECT_LT(Clock::now() - start, milliseconds(15000));
  // Cutting the output at kChildOutputCap is not an error, and the runner keeps reading the rest
  // rather than blocking the tool, as the 15-second bound checks.
  EXPECT_TRUE(result.status.ok()) << result.status.error().message();
  ASSERT_EQ(result.output.size(), kChildOutputCap);
  EXPECT_EQ(result.output.find_first_not_of('a'), std::string::npos);
}

TEST_F(WinChildProcessRunnerTest, ReturnsAMebibyteWithoutLineBreaksOrWithNulsIntact) {
  tools_.Answer(std::nullopt, std::vector<std::string>{"letters"}, {{std::string(1024, 'x'), 1024}});
  tools_.Answer(std::nullopt, std::vector<std::string>{"nuls"}, {{std::string(1024, '\0'), 1024}});
  // 1024 bytes written 1024 times gives exactly 1 << 20 bytes: one line with no break, and NUL
  // bytes are kept rather than ending the text.
  EXPECT_EQ(run({"letters"}).output, std::string(1 << 20, 'x'));
  EXPECT_EQ(run({"nuls"}).output, std::string(1 << 20, '\0'));
}

TEST_F(WinChildProcessRunnerTest, DecodesOutputThatIsNoUtf8FromTheOemCodePage) {
  const std::string bytes = "Ok \xC9\xCD\xBB";
  // The expected text comes from the same OEM code page conversion, so the test holds whatever OEM
  // code page the machine has.
  const std::optional<std::string> expected = CodePageToUtf8(OemCodePage(), bytes);
  ASSERT_TRUE(expected.has_value());
  tools_.AnswerOtherwise({bytes});
  EXPECT_EQ(run({}).output, *expected);
}

TEST_F(WinChildProcessRunnerTest, KeepsUtf8OutputAsItIs) {
  // Output that is valid UTF-8 is returned byte for byte, CRLF included.
  tools_.AnswerOtherwise({"已停止\r\n"});
  EXPECT_EQ(run({}).output, "已停止\r\n");
}

}  // namespace
}  // namespace talvex::platform
