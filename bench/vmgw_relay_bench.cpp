// The VM gateway's TCP relay against the node it relays through: a guest in a network namespace of
// its own behind the TUN diverter (MTU 65,535) uploads to a sink outside, once through the gateway
// and danted, once straight through danted (its SOCKS5 handshake made by the guest itself). Both
// ways cross the same TUN link; the ratio of their median throughputs over five uploads each is
// what the gateway keeps of the node's speed:
//
//   BENCH vmgw_relay_vs_node_alone <gateway MB/s / danted-alone MB/s>   (target >= 0.85)
//
// microsocks tops out near 150 MB/s and would measure itself, hence danted. Without root or
// /dev/net/tun (no namespaces), or without danted, a note goes to stderr and no line is printed.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.hpp"
#include "danted_process.hpp"
#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw_instant_host.hpp"

namespace {

using namespace std::chrono_literals;
using talvex::test::GuestNamespace;
using talvex::test::TunDiverter;
namespace sockets = talvex::test::netns_sockets;

constexpr int kRuns = 5;
constexpr std::size_t kUploadBytes = 256u << 20;
constexpr std::uint16_t kSinkPort = 9009;
constexpr int kMtu = 65535;

// Reads each connection on 203.0.113.10 to its end, one at a time, and says when the last byte
// came.
class OutsideSink {
 public:
  OutsideSink() {
    listener_ = sockets::Bind(SOCK_STREAM, TunDiverter::kOutsideAddress, kSinkPort);
    if (listener_ < 0) throw std::runtime_error(std::string("sink listener: ") + std::strerror(errno));
    thread_ = std::thread([this] { serve(); });
  }
  ~OutsideSink() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  // The bytes of the next connection to end and when it ended; none within `limit`.
  std::optional<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> waitEnd(
      std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    if (!ended_.wait_for(lock, limit, [&] { return !done_.empty(); })) return std::nullopt;
    const auto got = done_.front();
    done_.erase(done_.begin());
    return got;
  }

 private:
  void serve() {
    std::vector<char> buffer(256 * 1024);
    while (!stop_) {
      if (!sockets::Readable(listener_, 20ms)) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::uint64_t bytes = 0;
      for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        bytes += static_cast<std::uint64_t>(got);
      }
      const auto at = std::chrono::steady_clock::now();
      ::close(fd);
      const std::lock_guard lock(mu_);
      done_.emplace_back(bytes, at);
      ended_.notify_all();
    }
  }

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::vector<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> done_;
};

bool exchange(int fd, const std::vector<std::uint8_t>& request, std::size_t replyLength) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  const std::string reply = sockets::ReceiveUpTo(fd, replyLength);
  return reply.size() == replyLength && reply[0] == 5 && reply[1] == 0;
}

// On a guest thread: a SOCKS5 CONNECT to the sink through danted at `via` (no authentication).
int connectThroughSocks(const std::string& via, std::uint16_t port) {
  const int fd = sockets::Connect(via, port, 5s);
  if (fd < 0) return -1;
  const std::vector<std::uint8_t> greeting{5, 1, 0};  // version, one method: none
  // version, CONNECT, reserved, IPv4 203.0.113.10, the sink's port
  const std::vector<std::uint8_t> connect{5, 1, 0, 1, 203, 0, 113, 10, kSinkPort >> 8, kSinkPort & 0xFF};
  if (!exchange(fd, greeting, 2) || !exchange(fd, connect, 10)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One upload on a guest thread, from the connection's start to the sink's last byte; MB/s, or none.
std::optional<double> upload(const GuestNamespace& guest, OutsideSink& sink, bool straight, std::uint16_t socksPort) {
  std::chrono::steady_clock::time_point began;
  bool sent = false;
  guest.Run([&] {
    began = std::chrono::steady_clock::now();
    const int fd = straight ? connectThroughSocks(TunDiverter::kGatewayAddress, socksPort)
                            : sockets::Connect(TunDiverter::kOutsideAddress, kSinkPort, 5s);
    if (fd < 0) return;
    std::vector<char> chunk(256 * 1024, 'v');
    std::size_t left = kUploadBytes;
    while (left > 0) {
      const std::size_t n = std::min(left, chunk.size());
      const ssize_t wrote = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
      if (wrote <= 0) break;
      left -= static_cast<std::size_t>(wrote);
    }
    sent = left == 0;
    ::shutdown(fd, SHUT_WR);
    sockets::ReceiveUpTo(fd, 1);  // the far side's close
    ::close(fd);
  });
  const auto ended = sink.waitEnd(60s);
  if (!sent || !ended || ended->first != kUploadBytes) return std::nullopt;
  const double seconds = std::chrono::duration<double>(ended->second - began).count();
  return static_cast<double>(kUploadBytes) / 1e6 / seconds;
}

int run() {
  auto guest = GuestNamespace::Create();
  if (!guest.ok()) throw std::runtime_error("guest namespace: " + guest.error().message());
  TunDiverter::Options links;
  links.mtu = kMtu;
  auto made = TunDiverter::Create(*guest, links);
  if (!made.ok()) throw std::runtime_error("TUN links: " + made.error().message());
  std::shared_ptr<TunDiverter> tun = std::move(made).value();

  talvex::bench::DantedNetwork network;
  network.internal = "0.0.0.0";
  network.internalNet = "0.0.0.0/0";
  network.clients = "0.0.0.0/0";  // the guest's own address and the gateway's loopback
  network.targets = std::string(TunDiverter::kOutsideAddress) + "/32";
  talvex::bench::DantedProcess danted(network);
  OutsideSink sink;

  std::vector<double> alone;
  for (int i = 0; i < kRuns; ++i) {
    const std::optional<double> rate = upload(*guest, sink, true, danted.port());
    if (!rate) throw std::runtime_error("an upload straight through danted failed");
    alone.push_back(*rate);
  }

  talvex::vmgw::GatewayOptions options;
  options.diverters = [tun]() -> talvex::contracts::Result<std::shared_ptr<talvex::vmgw::Diverter>> {
    return std::shared_ptr<talvex::vmgw::Diverter>(tun);
  };
  options.host = talvex::bench::InstantHost();
  const auto gateway = talvex::vmgw::Gateway::New(std::move(options));
  talvex::dataplane::NodeConfig node;
  node.ID = "danted";
  node.Host = "127.0.0.1";
  node.Port = danted.port();
  const talvex::contracts::Status started =
      gateway->Start(TunDiverter::kGatewayAddress, TunDiverter::kSubnet,
                     {talvex::vmgw::Route{TunDiverter::kGuestAddress, node}}, tun->HostInterfaceIndex(), {}, false);
  if (!started.ok()) throw std::runtime_error("gateway start: " + started.error().message());
  std::vector<double> relayed;
  for (int i = 0; i < kRuns; ++i) {
    const std::optional<double> rate = upload(*guest, sink, false, 0);
    if (!rate) {
      gateway->Stop();
      throw std::runtime_error("an upload through the gateway failed");
    }
    relayed.push_back(*rate);
  }
  gateway->Stop();

  const double nodeAlone = talvex::bench::Median(alone);
  const double viaGateway = talvex::bench::Median(relayed);
  std::fprintf(stderr, "# danted alone %.0f MB/s, gateway and danted %.0f MB/s (medians of %d, %zu MiB each)\n",
               nodeAlone, viaGateway, kRuns, kUploadBytes >> 20);
  std::printf("BENCH vmgw_relay_vs_node_alone %.3f\n", viaGateway / nodeAlone);
  return 0;
}

}  // namespace

int main() {
  if (const std::string& why = talvex::test::NetnsUnavailableReason(); !why.empty()) {
    std::fprintf(stderr, "vmgw_relay_vs_node_alone: no network namespaces (%s); no figure\n", why.c_str());
    return 0;
  }
  if (::access(talvex::bench::kDanted, X_OK) != 0) {
    std::fprintf(stderr, "vmgw_relay_vs_node_alone: %s is not installed; no figure\n", talvex::bench::kDanted);
    return 0;
  }
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vmgw_relay_vs_node_alone: %s\n", e.what());
    return 1;
  }
}
