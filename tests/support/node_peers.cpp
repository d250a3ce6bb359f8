// The command lines of the real node programs.
#include "support/node_peers.hpp"

namespace talvex::test {

std::vector<std::string> MicrosocksLogin(const std::string& user, const std::string& password) {
  return {"-u", user, "-P", password};
}

PeerProcess StartMicrosocks(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {kMicrosocks, "-i", "127.0.0.1", "-p", PeerProcess::kPort};
  argv.insert(argv.end(), options.begin(), options.end());
  return PeerProcess(std::move(argv));
}

// The idle limit is passed as -t in whole seconds.
PeerProcess StartSsServer(const std::string& method, const std::string& password, int idle_seconds) {
  return PeerProcess({kSsServer, "-s", "127.0.0.1", "-p", PeerProcess::kPort, "-k", password, "-m", method, "-t",
                      std::to_string(idle_seconds)});
}

PeerProcess StartSsTunnel(std::uint16_t server_port, std::uint16_t target_port, const std::string& method,
                          const std::string& password, int idle_seconds) {
  return PeerProcess({kSsTunnel, "-s", "127.0.0.1", "-p", std::to_string(server_port), "-b", "127.0.0.1", "-l",
                      PeerProcess::kPort, "-k", password, "-m", method, "-L",
                      "127.0.0.1:" + std::to_string(target_port), "-t", std::to_string(idle_seconds)});
}

PeerProcess StartSsLocal(std::uint16_t server_port, const std::string& method, const std::string& password,
                         int idle_seconds) {
  // Same as the tunnel, but without -L: each client picks its destination through SOCKS5.
  return PeerProcess({kSsLocal, "-s", "127.0.0.1", "-p", std::to_string(server_port), "-b", "127.0.0.1", "-l",
                      PeerProcess::kPort, "-k", password, "-m", method, "-t", std::to_string(idle_seconds)});
}

}  // namespace talvex::test
