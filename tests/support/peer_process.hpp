// PeerProcess: a real peer program (ss-server, ss-tunnel, microsocks, ...) run as a child process
// that listens on a free 127.0.0.1 TCP port, for the interop tests. POSIX only.
//
//   using talvex::test::PeerProcess;
//   TALVEX_REQUIRE_PEER("/usr/bin/some-server");  // skips when it is not installed
//   PeerProcess peer({"/usr/bin/some-server", "--listen", "127.0.0.1", "--port", PeerProcess::kPort});
//   ... connect to 127.0.0.1:peer.port() ...
//
// The node programs (microsocks, ss-server, ss-tunnel) are started through node_peers.hpp.
//
// Every occurrence of kPort ("{port}") in the arguments, whole or inside a longer argument, is replaced
// by the port chosen for the child. The port is found by binding port 0 and closing it again, so
// another process may take it before the child binds; the constructor therefore retries with a new
// port when the child exits before its port accepts. It returns once a TCP connect to the port
// succeeds, and throws std::runtime_error (carrying the child's output) after the last attempt or
// when the port does not accept within the ready timeout.
//
// The child's standard output and error go to a private temporary file (Output()); standard input
// is /dev/null. The destructor (or Stop()) sends SIGTERM, waits up to two seconds, then sends SIGKILL
// and reaps the child. The child is also killed when the thread that started it dies
// (PR_SET_PDEATHSIG on linux), so a crashed test binary leaves no peer running.
//
// Not thread-safe: one thread owns a PeerProcess. Movable, not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/missing_peer.hpp"

namespace talvex::test {

class PeerProcess {
 public:
  static constexpr char kPort[] = "{port}";

  struct Options {
    std::chrono::milliseconds ready_timeout{5000};  // per attempt, until the port accepts
    int attempts = 5;                               // fresh ports tried before giving up
  };

  // Starts argv[0] (looked up on PATH when it has no '/') with argv[1...]; see above.
  explicit PeerProcess(std::vector<std::string> argv) : PeerProcess(std::move(argv), Options{}) {}
  PeerProcess(std::vector<std::string> argv, Options options);
  ~PeerProcess();

  PeerProcess(PeerProcess&& other) noexcept;
  PeerProcess& operator=(PeerProcess&& other) noexcept;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }
  // True while the child has not exited (reaps it when it has).
  bool Running();
  // Everything the child has written to its standard output and error so far.
  std::string Output() const;
  // Ends the child as the destructor does; afterwards Running() is false. Safe to call twice.
  void Stop();

  // True when `path` names an executable file.
  static bool Available(const std::string& path);

 private:
  bool startOnce(const std::vector<std::string>& argv, std::chrono::milliseconds ready_timeout);
  void removeLog();

  int pid_ = -1;
  std::uint16_t port_ = 0;
  std::string log_path_;
};

}  // namespace talvex::test

// Skips the test, as a missing peer, unless `path` names an executable file.
#define TALVEX_REQUIRE_PEER(path)                                                       \
  do {                                                                                  \
    if (!::talvex::test::PeerProcess::Available(path)) TALVEX_SKIP_MISSING_PEER(path); \
  } while (false)
