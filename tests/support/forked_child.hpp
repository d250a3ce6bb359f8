// ForkedChild: a forked copy of this test process that a test kills with SIGKILL at a moment it
// chooses, for the tests of what a killed writer leaves on disk. POSIX only.
//
//   test::ForkedChild writer([&](int fd) { runWriter(path, fd); });
//   char ready = 0;
//   ASSERT_TRUE(writer.WaitReady(std::as_writable_bytes(std::span(&ready, 1))));
//   ASSERT_TRUE(writer.KillAfter(std::chrono::microseconds(delay(random))));
//
// The child gets the write end of a pipe and announces itself with a ready record, the first bytes
// it writes there; whatever it writes after stays readable on ReadEnd() once it is dead. Its body
// must not return (it runs until killed, or leaves with _exit); one that returns exits with 5.
// The destructor kills and reaps a child still running and closes the pipe. Not copyable.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <thread>

namespace talvex::test {

class ForkedChild {
 public:
  explicit ForkedChild(const std::function<void(int fd)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (pid_ == 0) {
      ::close(fds[0]);
      body(fds[1]);
      _exit(5);
    }
    ::close(fds[1]);
    readEnd_ = fds[0];
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (readEnd_ >= 0) {
      ::close(readEnd_);
    }
  }

  // Reads the child's ready record, exactly ready.size() bytes. Fails when the pipe or the fork
  // failed, or the child closed its end before.
  [[nodiscard]] ::testing::AssertionResult WaitReady(std::span<std::byte> ready) {
    if (pid_ <= 0 || readEnd_ < 0) {
      return ::testing::AssertionFailure() << "the child could not be started";
    }
    const auto size = static_cast<ssize_t>(ready.size());
    if (::read(readEnd_, ready.data(), ready.size()) != size) {
      return ::testing::AssertionFailure() << "the child did not start";
    }
    return ::testing::AssertionSuccess();
  }

  // Sleeps `delay`, kills the child with SIGKILL and reaps it. Fails when it had ended by itself.
  [[nodiscard]] ::testing::AssertionResult KillAfter(std::chrono::microseconds delay) {
    if (pid_ <= 0) {
      return ::testing::AssertionFailure() << "no child is running";
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid_, SIGKILL);
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (reaped <= 0) {
      return ::testing::AssertionFailure() << "the child could not be reaped";
    }
    if (!WIFSIGNALED(status)) {
      return ::testing::AssertionFailure() << "the child ended by itself with " << WEXITSTATUS(status);
    }
    return ::testing::AssertionSuccess();
  }

  // The pipe's read end, for what the child wrote after its ready record.
  int ReadEnd() const { return readEnd_; }

 private:
  pid_t pid_ = -1;
  int readEnd_ = -1;
};

}  // namespace talvex::test
