// The POSIX runner against /bin/sh: limits, the cap and the drain, as the Windows runner must do them.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Ten seconds for runs that should end on their own, so only a real hang reaches it.
constexpr milliseconds kGenerous{10000};

ChildProcessResult shell(const std::string& script, milliseconds limit = kGenerous) {
  // The script goes to /bin/sh through -c, and each call gets a fresh runner from
  // SystemChildProcessRunner.
  return SystemChildProcessRunner()->Run("/bin/sh", {"-c", script}, limit);
}

// Gone: no such process, or a zombie nobody has reaped yet (it runs no more).
bool processGone(pid_t pid) {
  // Signal 0 only checks whether the pid exists; an error here means the process is already gone.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in /proc/<pid>/stat is in parentheses and may itself hold ')', so the state
  // letter is found two places after the last ')'; Z marks a zombie. A stat that cannot be read
  // has no ')', and that also counts as gone.
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
}

bool goneWithin(pid_t pid, milliseconds wait) {
  // Polls every 10 ms until the process is gone or the wait runs out.
  const Clock::time_point until = Clock::now() + wait;
  while (!processGone(pid)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

struct ExitCase {
  const char* name;
  int code;
};

class ChildProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ChildProcessExitTest, ReportsTheExitCode) {
  // The output written before exiting must be kept whatever the code; 255 is the highest code a
  // shell's exit gives back unchanged.
  const ChildProcessResult result = shell("echo out; exit " + std::to_string(GetParam().code));
  EXPECT_EQ(result.exitCode, GetParam().code);
  EXPECT_EQ(result.output, "out\n");
  if (GetParam().code == 0) {
    EXPECT_TRUE(result.status.ok()) << result.status.error().message();
    return;
  }
  ASSERT_FALSE(result.status.ok());
  EXPECT_EQ(result.status.error().code(), kToolExitStatus);
  EXPECT_EQ(result.status.error().detail(), GetParam().code);
  EXPECT_EQ(result.status.error().message(), "退出码 " + std::to_string(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessExitTest,
                         ::testing::Values(ExitCase{"Zero", 0}, ExitCase{"One", 1}, ExitCase{"Large", 255}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(PosixChildProcessRunner, FailsToStartAMissingProgram) {
  // Both a path that does not exist and a bare name that is found nowhere must fail as start
  // errors, with exit code -1 and no output.
  for (const std::string program : {"/nonexistent/talvex-tool", "talvex-no-such-tool"}) {
    const ChildProcessResult result = SystemChildProcessRunner()->Run(program, {}, kGenerous);
    ASSERT_FALSE(result.status.ok()) << program;
    EXPECT_EQ(result.status.error().code(), kToolStartFailed);
    EXPECT_EQ(result.status.error().message().rfind("无法启动 " + program + ": ", 0), 0u)
        << result.status.error().message();
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.output, "");
  }
}

TEST(PosixChildProcessRunner, HandsArgumentsOverSeparately) {
  const ChildProcessResult result =
      SystemChildProcessRunner()->Run("/bin/sh", {"-c", "for a; do printf '[%s]' \"$a\"; done", "sh", "a b", "", "\"q\"", "x\\"},
                                      kGenerous);
  EXPECT_EQ(result.output, "[a b][][\"q\"][x\\]");
}

TEST(PosixChildProcessRunner, InterleavesOutputAndErrorInWriteOrder) {
  const ChildProcessResult result = shell("echo 1; echo 2 >&2; echo 3; echo 4 >&2");
  // Standard output and standard error arrive as one stream, interleaved in the order they were
  // written.
  EXPECT_EQ(result.output, "1\n2\n3\n4\n");
}

TEST(PosixChildProcessRunner, GivesTheToolNoInputToWaitOn) {
  const Clock::time_point start = Clock::now();
  // cat would block on input left open, so this ends at once only if the tool's input is empty or
  // closed.
  const ChildProcessResult result = shell("cat; echo done");
  EXPECT_EQ(result.output, "done\n");
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

TEST(PosixChildProcessRunner, EndsAHangingToolAndItsChildAtTheLimit) {
  test::TempFolder folder("runner");
  const std::string pids = folder.File("pids");
  const Clock::time_point start = Clock::now();
  // The script writes the background sleep's pid, then its own, into the file before sleeping, so
  // both can be checked after the 300 ms limit ends the run.
  const ChildProcessResult result =
      shell("echo started; sleep 30 & echo $! > '" + pids + "'; echo $$ >> '" + pids + "'; sleep 30", milliseconds(300));
  // 1300 ms leaves a second after the 300 ms limit for the runner to end the tool and return.
  EXPECT_LT(Clock::now() - start, milliseconds(1300));
  ASSERT_FALSE(result.status.ok());
  EXPECT_EQ(result.status.error().code(), kToolTimedOut);
  EXPECT_EQ(result.status.error().message(), "运行超时（300 毫秒），已结束");
  EXPECT_EQ(result.exitCode, -1);
  // Output gathered before the limit is kept; the exit code is -1 because the tool did not exit on
  // its own.
  EXPECT_EQ(result.output, "started\n");

  std::ifstream file(pids);
  pid_t grandchild = 0;
  pid_t child = 0;
  file >> grandchild >> child;
  ASSERT_GT(grandchild, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(goneWithin(child, milliseconds(1000)));
  EXPECT_TRUE(goneWithin(grandchild, milliseconds(1000)));
}

TEST(PosixChildProcessRunner, DoesNotWaitForAChildTheToolLeftHoldingThePipe) {
  test::TempFolder folder("runner");
  const std::string pidFile = folder.File("pid");
  const Clock::time_point start = Clock::now();
  // The background sleep inherits the output pipe. The run must return soon after the shell exits
  // instead of waiting for the pipe to close, and the straggler must be ended as well.
  const ChildProcessResult result = shell("sleep 30 & echo $! > '" + pidFile + "'; echo left");
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  EXPECT_TRUE(result.status.ok()) << result.status.error().message();
  EXPECT_EQ(result.output, "left\n");
  std::ifstream file(pidFile);
  pid_t straggler = 0;
  file >> straggler;
  ASSERT_GT(straggler, 0);
  EXPECT_TRUE(goneWithin(straggler, milliseconds(1000)));
}

TEST(PosixChildProcessRunner, KeepsFourMebibytesOfSixAndDrainsTheRest) {
  const Clock::time_point start = Clock::now();
  // 6 MiB of 'a' go to standard output, then a line to standard error. The run must end quickly
  // and keep exactly kChildOutputCap bytes, all 'a', so the later "end" is among the dropped
  // bytes.
  const ChildProcessResult result = shell("head -c 6291456 /dev/zero | tr '\\0' 'a'; echo end >&2");
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  EXPECT_TRUE(result.status.ok()) << result.status.error().message();
  ASSERT_EQ(result.output.size(), kChildOutputCap);
  EXPECT_EQ(result.output.find_first_not_of('a'), std::string::npos);
}

TEST(PosixChildProcessRunner, ReturnsAMebibyteWithoutLineBreaksOrWithNulsIntact) {
  // One mebibyte without a line break, and one of NUL bytes, must each come back whole and
  // unchanged.
  const ChildProcessResult letters = shell("head -c 1048576 /dev/zero | tr '\\0' 'x'");
  EXPECT_EQ(letters.output, std::string(1 << 20, 'x'));
  const ChildProcessResult nuls = shell("head -c 1048576 /dev/zero");
  EXPECT_EQ(nuls.output, std::string(1 << 20, '\0'));
}

TEST(PosixChildProcessRunner, DecodesOutputThatIsNoUtf8FromTheOemCodePage) {
  // Code page 437 elsewhere than on Windows: C9 CD BB is a box's top edge.
  const ChildProcessResult result = shell("printf 'Ok \\311\\315\\273'");
  // Octal 311, 315 and 273 are the bytes C9, CD and BB; they are no UTF-8, so they are decoded
  // from code page 437.
  EXPECT_EQ(result.output, "Ok ╔═╗");
}

TEST(PosixChildProcessRunner, RunsFromSeveralThreadsAtOnce) {
  const std::shared_ptr<ChildProcessRunner> runner = SystemChildProcessRunner();
  constexpr int kThreads = 8;
  constexpr int kRunsEach = 5;
  std::vector<std::vector<std::string>> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own slot of outputs, which was sized before any thread started.
    threads.emplace_back([&runner, &outputs, t] {
      for (int run = 0; run < kRunsEach; ++run) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(run);
        // The tag goes in as $0 and is echoed on both streams, so a mix-up between concurrent runs
        // would show as a wrong or mixed tag.
        outputs[t].push_back(runner->Run("/bin/sh", {"-c", "echo $0; echo $0 >&2", tag}, kGenerous).output);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(outputs[t].size(), static_cast<std::size_t>(kRunsEach));
    for (int run = 0; run < kRunsEach; ++run) {
      const std::string tag = std::to_string(t) + "-" + std::to_string(run);
      EXPECT_EQ(outputs[t][run], tag + "\n" + tag + "\n");
    }
  }
}

}  // namespace
}  // namespace talvex::platform
