// Runs peer programs for the interop tests as child processes on free loopback ports.
#include "support/peer_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "support/free_port.hpp"
#include "support/loopback_address.hpp"

namespace talvex::test {
namespace {

using Clock = std::chrono::steady_clock;

// Makes one blocking connect and closes the socket straight away. The result is true only when the
// connection completed.
bool portAccepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = test::LoopbackAddress(port);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::vector<std::string> withPort(std::vector<std::string> argv, std::uint16_t port) {
  constexpr std::string_view placeholder = PeerProcess::kPort;
  const std::string text = std::to_string(port);
  for (std::string& arg : argv) {
    for (std::size_t at = arg.find(placeholder); at != std::string::npos;
         at = arg.find(placeholder, at + text.size())) {
      arg.replace(at, placeholder.size(), text);
    }
  }
  return argv;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(char* const* argv, int log_fd, pid_t parent) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent died before prctl took effect
#else
  (void)parent;
#endif
  // Standard input comes from /dev/null, so the peer never reads the test's terminal.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) ::dup2(null_fd, 0);
  ::dup2(log_fd, 1);
  ::dup2(log_fd, 2);
  // Descriptors of the test (listening sockets above all) must not live on in the peer, or a port the
  // test closed would still accept while the peer runs. Asio does not mark its sockets close-on-exec.
  for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  ::execvp(argv[0], argv);
  // The message goes to descriptor 2, which is now the log, so Output() shows why the start
  // failed.
  static const char kFailed[] = "PeerProcess: exec failed\n";
  [[maybe_unused]] const ssize_t ignored = ::write(2, kFailed, sizeof kFailed - 1);
  ::_exit(127);
}

}  // namespace

// Each attempt uses a fresh port. A timeout inside startOnce throws right away without further
// attempts. Only a child that exits early leads to a retry.
PeerProcess::PeerProcess(std::vector<std::string> argv, Options options) {
  if (argv.empty()) throw std::invalid_argument("PeerProcess: empty command");
  for (int attempt = 0; attempt < options.attempts; ++attempt) {
    if (startOnce(argv, options.ready_timeout)) return;
  }
  // The last attempt's log is read before it is deleted, so the exception carries the child's
  // output.
  const std::string output = Output();
  removeLog();
  throw std::runtime_error("PeerProcess: " + argv[0] + " did not start listening; its output:\n" + output);
}

PeerProcess::~PeerProcess() {
  Stop();
  removeLog();
}

// The source is left with pid -1 and no log path, so its destructor neither signals the child nor
// deletes the log.
PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(std::exchange(other.port_, 0)),
      log_path_(std::exchange(other.log_path_, {})) {}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
  if (this != &other) {
    // This object's own child and log are ended first, so they are not orphaned when it takes over
    // the other's.
    Stop();
    removeLog();
    pid_ = std::exchange(other.pid_, -1);
    port_ = std::exchange(other.port_, 0);
    log_path_ = std::exchange(other.log_path_, {});
  }
  return *this;
}

bool PeerProcess::startOnce(const std::vector<std::string>& argv, std::chrono::milliseconds ready_timeout) {
  // Deletes the previous attempt's log so only the current one is kept.
  removeLog();
  const std::uint16_t port = FreeLoopbackPort();
  std::vector<std::string> args = withPort(argv, port);
  // The char* array is built before fork, so the child needs no allocation. It points into `args`,
  // which lives until this call returns.
  std::vector<char*> raw;
  for (std::string& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);

  std::string log_template = "/tmp/talvex-peer-XXXXXX";
  const int log_fd = ::mkstemp(log_template.data());
  if (log_fd < 0) throw std::runtime_error(std::string("PeerProcess: mkstemp: ") + std::strerror(errno));
  // log_path_ is set before fork so that Output() and removeLog() reach the file on every failure
  // path.
  log_path_ = log_template;

  // The parent's pid is taken before fork, so the child can tell its parent died before prctl took
  // effect.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(log_fd);
    throw std::runtime_error(std::string("PeerProcess: fork: ") + std::strerror(errno));
  }
  if (child == 0) execChild(raw.data(), log_fd, parent);
  ::close(log_fd);
  pid_ = child;
  port_ = port;

  const Clock::time_point give_up = Clock::now() + ready_timeout;
  // Polls every 10 ms. An early exit returns false so the constructor retries, while running out
  // of time throws.
  while (Clock::now() < give_up) {
    if (!Running()) return false;  // most likely the port was taken in between: try another
    if (portAccepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string output = Output();
  Stop();
  removeLog();
  throw std::runtime_error("PeerProcess: " + argv[0] + " did not accept on port " + std::to_string(port) +
                           " in time; its output:\n" + output);
}

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, 0 means the child is still running. A reaped child or an error both clear pid_,
  // so Stop() never signals a pid that is no longer ours.
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  pid_ = -1;  // reaped (or not ours any more)
  return false;
}

std::string PeerProcess::Output() const {
  if (log_path_.empty()) return {};
  // Reads the whole log as it stands; there is no log when no attempt has created one.
  std::ifstream in(log_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void PeerProcess::Stop() {
  // Sends SIGTERM, then polls every 5 ms for up to two seconds before escalating.
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < give_up) {
    if (!Running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void PeerProcess::removeLog() {
  if (log_path_.empty()) return;
  ::unlink(log_path_.c_str());
  log_path_.clear();
}

bool PeerProcess::Available(const std::string& path) {
  struct stat info{};
  // Requires a regular file that this process may execute, so a directory or a non-executable file
  // counts as missing.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace talvex::test
