// The POSIX tool runner: posix_spawn into a process group of its own, both outputs on one pipe
// drained with poll, and the whole group killed at the limit.
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/code_page.hpp"
#include "platform/detail/tool_output.hpp"

extern char** environ;

namespace talvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after the tool itself exited, for a child it left holding the pipe.
constexpr std::chrono::milliseconds kPosixStragglerGrace{200};
constexpr std::size_t kPosixReadChunk = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// True once the child has exited, without reaping it: while it is a zombie its ID is still the
// group's, so killing the group afterwards cannot hit a process that reused the ID.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // as shells report it
  return -1;
}

// Reads what is there; false at end of file (every writer closed) or on a read error.
bool drainOnce(int fd, detail::ToolOutputCollector& output) {
  char buffer[kPosixReadChunk];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    output.Append(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

// Waits for output up to `until`; false once the pipe reached its end.
bool pump(int fd, detail::ToolOutputCollector& output, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  // A short poll also notices the exit of a tool whose straggler keeps the pipe open.
  const int timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 20));
  pollfd watched{fd, POLLIN, 0};
  const int ready = ::poll(&watched, 1, timeout);
  if (ready <= 0) return true;
  return drainOnce(fd, output);
}

class PosixChildProcessRunner final : public ChildProcessRunner {
 public:
  ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit) override {
    ChildProcessResult result;
    int ends[2] = {-1, -1};
    // Close-on-exec, so a tool started at the same time by another thread does not inherit our
    // write end and keep our pipe open after our tool is gone.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      result.status = detail::ToolStartError(program, static_cast<std::uint32_t>(errno));
      return result;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), 2);
    posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(setup.attributes(), 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = program.find('/') == std::string::npos
                            ? posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ)
                            : posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
    writeEnd.reset();
    if (spawned != 0) {
      result.status = detail::ToolStartError(program, static_cast<std::uint32_t>(spawned));
      return result;
    }

    detail::ToolOutputCollector output(kChildOutputCap);
    const Clock::time_point deadline = Clock::now() + limit;
    bool open = true;
    bool exited = false;
    while (!exited && Clock::now() < deadline) {
      if (open) {
        open = pump(readEnd.get(), output, deadline);
      } else {
        ::usleep(5000);
      }
      exited = hasExited(pid);
    }
    if (exited) {
      const Clock::time_point graceEnd = std::min(deadline, Clock::now() + kPosixStragglerGrace);
      while (open && Clock::now() < graceEnd) open = pump(readEnd.get(), output, graceEnd);
    }
    // The group goes in every case: at the limit the tool with it, after an exit whatever it left.
    ::kill(-pid, SIGKILL);
    const int code = reap(pid);
    // What the group wrote before it ended is still in the pipe.
    const Clock::time_point drainEnd = Clock::now() + kPosixStragglerGrace;
    while (open && Clock::now() < drainEnd) open = pump(readEnd.get(), output, drainEnd);
    if (exited) {
      result.exitCode = code;
      if (code != 0) result.status = detail::ToolExitError(code);
    } else {
      result.status = detail::ToolTimeoutError(limit);
    }
    const bool truncated = output.truncated();
    result.output = detail::ToolOutputText(std::move(output).Take(), truncated, OemCodePage());
    return result;
  }
};

}  // namespace

std::shared_ptr<ChildProcessRunner> SystemChildProcessRunner(ProcessTreeKiller /*killTree*/) {
  return std::make_shared<PosixChildProcessRunner>();
}

}  // namespace talvex::platform
