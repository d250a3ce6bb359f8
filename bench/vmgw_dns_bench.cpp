// The VM gateway's DNS proxy: cached answers per second to 16 guest clients, each keeping 64
// queries for one name in flight to the gateway's listener on 53, through the TUN diverter at MTU
// 65,535 (network namespaces of the process's own; without them a note on stderr and no figure).
// The first query fills the cache from a resolver of the benchmark's own on 127.0.0.2:53.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/netns.hpp"
#include "support/netns_sockets.hpp"
#include "support/tun_diverter.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw_instant_host.hpp"

namespace {

using namespace std::chrono_literals;
using namespace talvex;
using test::netns_sockets::Endpoint;

constexpr int kClients = 16;
constexpr int kInFlight = 64;
constexpr auto kMeasure = 3s;
constexpr char kResolver[] = "127.0.0.2";

// Answers every query with its own header turned into an answer (QR, RA) and no records.
class Resolver {
 public:
  Resolver() {
    fd_ = test::netns_sockets::Bind(SOCK_DGRAM, kResolver, 53);
    thread_ = std::thread([this] {
      std::vector<std::uint8_t> buffer(65535);
      while (!stop_) {
        if (!test::netns_sockets::Readable(fd_, 20ms)) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 12) continue;
        buffer[2] |= 0x80;
        buffer[3] = 0x80;
        ::sendto(fd_, buffer.data(), static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    });
  }
  ~Resolver() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One guest client until `until`: kInFlight queries outstanding, a lost one sent again after 100 ms.
std::int64_t client(int index, std::chrono::steady_clock::time_point until) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in gateway = Endpoint(test::TunDiverter::kGatewayAddress, 53);
  ::connect(fd, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway);
  test::netns_sockets::SetTimeouts(fd, 100ms);
  std::uint16_t id = static_cast<std::uint16_t>(index << 11);
  const auto send = [&] {
    const vmgw::DNSBytes q = vmgw::buildDNSQuery("example.com", id++);
    ::send(fd, q.data(), q.size(), 0);
  };
  for (int i = 0; i < kInFlight; ++i) send();
  std::int64_t answered = 0;
  std::uint8_t buffer[1500];
  while (std::chrono::steady_clock::now() < until) {
    if (::recv(fd, buffer, sizeof buffer, 0) >= 12) ++answered;
    send();
  }
  ::close(fd);
  return answered;
}

}  // namespace

int main() {
  if (!test::NetnsUnavailableReason().empty()) {
    std::fprintf(stderr, "vmgw_dns_bench: no network namespaces (%s); no figure\n",
                 test::NetnsUnavailableReason().c_str());
    return 0;
  }
  auto guest = test::GuestNamespace::Create();
  if (!guest) {
    std::fprintf(stderr, "vmgw_dns_bench: %s\n", guest.error().message().c_str());
    return 1;
  }
  test::TunDiverter::Options links;
  links.mtu = 65535;
  auto made = test::TunDiverter::Create(*guest, links);
  if (!made) {
    std::fprintf(stderr, "vmgw_dns_bench: %s\n", made.error().message().c_str());
    return 1;
  }
  const std::shared_ptr<test::TunDiverter> tun = std::move(made).value();
  Resolver resolver;
  if (!resolver.ok()) {
    std::fprintf(stderr, "vmgw_dns_bench: the resolver cannot listen on %s:53\n", kResolver);
    return 1;
  }

  vmgw::GatewayOptions options;
  options.diverters = [tun]() -> contracts::Result<std::shared_ptr<vmgw::Diverter>> {
    return std::shared_ptr<vmgw::Diverter>(tun);
  };
  options.host = bench::InstantHost();
  options.directResolvers = {kResolver};
  options.remoteResolvers = {"127.0.0.4"};
  const std::shared_ptr<vmgw::Gateway> gateway = vmgw::Gateway::New(std::move(options));
  const contracts::Status started =
      gateway->Start(test::TunDiverter::kGatewayAddress, test::TunDiverter::kSubnet, {}, tun->HostInterfaceIndex(), {}, false);
  if (!started) {
    std::fprintf(stderr, "vmgw_dns_bench: %s\n", started.error().message().c_str());
    return 1;
  }

  // The first answer fills the cache.
  guest->Run([] { client(0, std::chrono::steady_clock::now() + 200ms); });
  std::vector<std::int64_t> answered(kClients, 0);
  std::vector<std::thread> clients;
  const auto before = std::chrono::steady_clock::now();
  const auto until = before + kMeasure;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(guest->Start([&answered, i, until] { answered[i] = client(i, until); }));
  }
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  std::int64_t total = 0;
  for (const std::int64_t n : answered) total += n;
  gateway->Stop();
  std::printf("BENCH vmgw_dns_answers_per_s %.0f answers/s\n", static_cast<double>(total) / seconds);
  return 0;
}
