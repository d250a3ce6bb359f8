// The gateway's readiness probe, its counter snapshot and the diagnostic loop.
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "vmgw/dns_probe.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"
#include "vmgw/run_ticker.hpp"

namespace talvex::vmgw {
namespace {

// Ends when `stop` fires; a cancellation of the caller's ends it too.
asio::awaitable<void> untilRunStops(std::shared_ptr<StopSignal> stop) {
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the stop callback, which may run on another thread: it only posts the cancel here.
  const auto wake = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  const StopSignal::Token token = stop->OnFire([wake, executor] {
    asio::post(executor, [wake] { wake->cancel(); });
  });
  if (!stop->Fired()) co_await wake->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  stop->Forget(token);
}

}  // namespace

vmgw::Diag Gateway::Diag() const {
  vmgw::Diag d;
  copyCounters(d, diag);
  {
    const std::lock_guard lock(stateMu);
    // Start stores the index before it first sets the forward state, under this lock.
    d.ifIdx = ifIdx;
    d.fwdOK = fwdOKFlag;
    d.fwdOpenInfo = fwdOpenInfo;
    d.fwdState = fwdState;
  }
  sumStats(d, Stats());
  return d;
}

std::optional<Route> Gateway::firstRoute() const {
  const std::lock_guard lock(routesMu);
  const Route* lowest = nullptr;
  std::optional<IPv4> lowestIP;
  for (const auto& [vmIP, route] : routes) {
    const std::optional<IPv4> ip = parseIPv4Text(vmIP);
    // A key that is no address sorts after every address, among its kind in text order.
    const bool before = lowest == nullptr || (ip && (!lowestIP || *ip < *lowestIP));
    if (!before) continue;
    lowest = &route;
    lowestIP = ip;
  }
  if (lowest == nullptr) return std::nullopt;
  return *lowest;
}

asio::awaitable<ProbeResult> Gateway::runProbeChecks(IPv4 address, int port,
                                                     std::chrono::system_clock::time_point at) {
  ProbeResult result;
  result.At = at;
  const contracts::Result<IPv4> resolved = co_await dnsProbe(address, port, probeHost_);
  if (!resolved) {
    result.Detail = probeDNSFailedDetail(resolved.error());
    co_return result;
  }
  result.DNSCheck = true;
  const std::optional<Route> route = firstRoute();
  if (!route) {
    result.Detail = std::string(kProbeNoRoute);
    co_return result;
  }
  contracts::Result<std::unique_ptr<contracts::ByteStream>> dialed =
      co_await dialNode_(route->Node, ipv4Text(*resolved), kProbePort);
  if (!dialed) {
    result.Detail = probeUpstreamFailedDetail(dialed.error());
    co_return result;
  }
  dialed.value()->Close();
  result.UpstreamCheck = true;
  result.Detail = probeOKDetail(*resolved);
  co_return result;
}

asio::awaitable<std::optional<ProbeResult>> Gateway::probeChecks(std::shared_ptr<Gateway> self, IPv4 address,
                                                                 int port, std::shared_ptr<StopSignal> stop,
                                                                 std::chrono::system_clock::time_point at) {
  using namespace asio::experimental::awaitable_operators;
  // The stop cancels the exchange or the dial under way, so that a Stop during a probe ends it.
  std::variant<ProbeResult, std::monostate> raced =
      co_await (self->runProbeChecks(address, port, at) || untilRunStops(std::move(stop)));
  if (raced.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(raced));
}

ProbeResult Gateway::Probe() {
  const std::chrono::system_clock::time_point at = std::chrono::system_clock::now();
  std::optional<ProbeResult> checked;
  IPv4 address{};
  int port = 0;
  std::shared_ptr<StopSignal> stop;
  {
    const std::lock_guard lock(mu);
    if (!running) return notRunningProbe(at);
    if (probeAt && std::chrono::steady_clock::now() - *probeAt < kProbeReuse) {
      checked = probeRes;
    } else {
      address = gwIP;
      port = dnsPort;
      stop = stopCh;
    }
  }

  if (!checked) {
    // Shared with the completion, which may still be leaving set_value when get returns.
    const auto done = std::make_shared<std::promise<std::optional<ProbeResult>>>();
    std::future<std::optional<ProbeResult>> outcome = done->get_future();
    asio::co_spawn(*io, probeChecks(shared_from_this(), address, port, stop, at),
                   [done](std::exception_ptr failure, std::optional<ProbeResult> result) {
                     if (failure) {
                       done->set_exception(failure);
                     } else {
                       done->set_value(std::move(result));
                     }
                   });
    checked = outcome.get();
    // The run stopped under the checks: what they found says nothing about a gateway that is off.
    if (!checked) return notRunningProbe(at);
    const std::lock_guard lock(mu);
    // A probe of an earlier run is not this run's.
    if (stopCh == stop) {
      probeRes = *checked;
      probeAt = std::chrono::steady_clock::now();
    }
  }
  return withTraffic(std::move(*checked), Diag());
}

asio::awaitable<void> Gateway::diagLoop(std::shared_ptr<Gateway> self, std::chrono::milliseconds every) {
  co_await tickUntilStopped(self->currentStop(), every,
                            [&self] { self->log(std::string(kDiagLinePrefix) + self->Diag().String()); });
}

}  // namespace talvex::vmgw
