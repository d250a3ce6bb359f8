// DantedProcess: Dante's SOCKS5 server (danted) as a child process on a loopback port, with no
// authentication, relaying CONNECTs from and to 127.0.0.0/8 only, for the relay benchmarks; a
// DantedNetwork widens where it listens and whom it serves (in a network namespace of the
// benchmark's own).
//
// Its configuration is written at start into a private temporary folder, since danted takes its
// listening port from there and not from its command line. As root it runs as "nobody". The
// destructor ends it by its PID (SIGTERM, then SIGKILL) and removes the folder. Throws
// std::runtime_error when it does not start. Not thread-safe; not copyable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/peer_process.hpp"

namespace talvex::bench {

inline constexpr char kDanted[] = "/usr/sbin/danted";  // Debian's dante-server

// Where danted listens (and the network that address lies in), which address its own connections
// leave from, and the networks its clients may come from and connect to (danted's "from:" and
// "to:" forms).
struct DantedNetwork {
  std::string internal = "127.0.0.1";
  std::string internalNet = "127.0.0.0/8";
  std::string external = "127.0.0.1";
  std::string clients = "127.0.0.0/8";
  std::string targets = "127.0.0.0/8";
};

class DantedProcess {
 public:
  explicit DantedProcess(const DantedNetwork& network = {});
  ~DantedProcess();
  DantedProcess(const DantedProcess&) = delete;
  DantedProcess& operator=(const DantedProcess&) = delete;

  std::uint16_t port() const { return process_->port(); }
  int pid() const { return process_->pid(); }
  // CPU seconds used so far by danted and its children: the live ones and those it has reaped.
  double CpuSeconds() const;

 private:
  std::string folder_;
  std::optional<test::PeerProcess> process_;
};

}  // namespace talvex::bench
