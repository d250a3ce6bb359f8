// The gateway's TCP relay: the accept loop, one serveConn per guest connection and its two copies,
// the per-VM counters and the node breakers.
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"
#include "contracts/net/accept_backoff.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "vmgw/detail/listener_closed.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

constexpr std::size_t kCopyBufferSize = 32 * 1024;

// The writing side of one copy direction: counts what reached `dst` for the VM and the gateway.
struct statWriter {
  contracts::ByteStream& dst;
  vmStat& st;
  bool up = false;
  diagCounters& diag;

  asio::awaitable<contracts::IoResult> write(std::span<const std::byte> data) {
    contracts::IoResult wrote = co_await dst.Write(data);
    if (const auto n = static_cast<std::int64_t>(wrote.count); n > 0) {
      if (up) {
        st.up.fetch_add(n);
        diag.nodeUp.fetch_add(n);
      } else {
        st.down.fetch_add(n);
        diag.nodeDown.fetch_add(n);
      }
    }
    co_return wrote;
  }
};

// Until `from` ends or either side fails; closing the other connection is the caller's.
asio::awaitable<void> copyStream(contracts::ByteStream& from, statWriter to) {
  std::vector<std::byte> buffer(kCopyBufferSize);
  for (;;) {
    const contracts::IoResult got = co_await from.ReadSome(buffer);
    if (!got.ok() || got.count == 0) co_return;
    const contracts::IoResult wrote = co_await to.write(std::span(buffer).first(got.count));
    if (!wrote.ok()) co_return;
  }
}

// The queue of two slots serveConn waits on: each copy puts one value on its way out.
struct copiesDone {
  explicit copiesDone(const asio::any_io_executor& executor) : wake(executor) {}
  int left = 2;
  asio::steady_timer wake;

  void put() {
    --left;
    wake.cancel();
  }
};

}  // namespace

std::map<std::string, Stat> Gateway::Stats() const {
  std::map<std::string, Stat> copy;
  const std::lock_guard lock(statsMu);
  for (const auto& [vmIP, st] : stats) copy.emplace(vmIP, statOf(*st));
  return copy;
}

std::shared_ptr<vmStat> Gateway::statFor(const std::string& vmIP) {
  const std::lock_guard lock(statsMu);
  std::shared_ptr<vmStat>& entry = stats[vmIP];
  if (!entry) entry = std::make_shared<vmStat>();
  return entry;
}

void Gateway::spawnRelayTask(const asio::any_io_executor& executor, asio::awaitable<void> task,
                             std::string_view site, std::function<void()> done) {
  relayTasks.fetch_add(1);
  asio::co_spawn(executor, std::move(task),
                 [self = shared_from_this(), site, done = std::move(done)](std::exception_ptr failure) {
                   if (failure) crash::Report(site, failure);
                   if (done) done();
                   self->relayTasks.fetch_sub(1);
                 });
}

asio::awaitable<void> Gateway::acceptLoop(std::shared_ptr<Gateway> self, RelayAccept accept) {
  const std::shared_ptr<StopSignal> stop = self->currentStop();
  const auto executor = co_await asio::this_coro::executor;
  contracts::AcceptBackoff backoff;
  asio::steady_timer pause(executor);
  for (;;) {
    auto [ec, guest] = co_await accept();
    if (stop->Fired() || listenerClosed(ec)) co_return;
    if (ec) {
      // Out of descriptors, say: the listener stays, so neither spin on it nor give it up.
      pause.expires_after(backoff.Failed());
      co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    backoff.Reset();
    self->spawnRelayTask(executor, serveConn(self, std::move(guest)), crash::kSiteVmgwServeConn);
  }
}

// g++ 12 pairs this frame's own aligned operator new with its sized delete and warns falsely (as in
// cmake/Toolchain.cmake's sanitizer builds); the sanitizer builds check the real pairs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<void> Gateway::serveConn(std::shared_ptr<Gateway> self, asio::ip::tcp::socket guestSocket) {
  asio::error_code ec;
  const asio::ip::tcp::endpoint peer = guestSocket.remote_endpoint(ec);
  // The stream owns the socket from here: its destruction closes the guest connection on every way out.
  const auto guest = std::make_shared<contracts::TcpStream>(std::move(guestSocket));
  if (ec || !peer.address().is_v4()) co_return;
  self->diag.tcpAccepted.fetch_add(1);

  const IPv4 peerIP = peer.address().to_v4().to_bytes();
  const std::string peerText = ipv4Text(peerIP);
  const std::shared_ptr<natTable> table = self->currentNAT();
  const std::optional<natValue> entry = table ? table->get(kProtoTCP, peerIP, peer.port()) : std::nullopt;
  if (!entry) {
    self->diag.tcpNatMiss.fetch_add(1);
    co_return;
  }
  const std::optional<Route> route = self->routeFor(peerText);
  if (!route) {
    guest->Close();
    self->log(contracts::Format(kRelayNoRouteFormat, peerText));
    co_return;
  }
  if (self->breaker.open(route->Node)) {
    self->diag.upstreamFail.fetch_add(1);
    co_return;
  }

  const std::string target = ipv4Text(entry->replyIP);
  contracts::Result<std::unique_ptr<contracts::ByteStream>> dialed =
      co_await self->dialNode_(route->Node, target, entry->replyPort);
  if (!dialed) {
    self->diag.upstreamFail.fetch_add(1);
    if (self->breaker.failed(route->Node)) self->log(breakerOpenLine());
    guest->Close();
    self->log(contracts::Format(kRelayDialFailedFormat, peerText, target, entry->replyPort, dialed.error()));
    co_return;
  }
  self->breaker.succeeded(route->Node);
  self->diag.upstreamOK.fetch_add(1);

  const std::shared_ptr<vmStat> st = self->statFor(route->VMIP);
  st->conns.fetch_add(1);
  struct connsGuard {
    vmStat& st;
    ~connsGuard() { st.conns.fetch_sub(1); }
  } const open{*st};

  const std::shared_ptr<contracts::ByteStream> node(std::move(dialed).value());
  node->SetDeadline(std::nullopt);  // the handshake's limit is no limit on the relay

  const auto executor = co_await asio::this_coro::executor;
  const auto done = std::make_shared<copiesDone>(executor);
  // No half-close: when one side ends, its copy closes the other connection, which ends the other copy.
  self->spawnRelayTask(executor, copyStream(*guest, statWriter{*node, *st, true, self->diag}),
                       crash::kSiteVmgwCopyUp, [node, done] {
                         node->Close();
                         done->put();
                       });
  self->spawnRelayTask(executor, copyStream(*node, statWriter{*guest, *st, false, self->diag}),
                       crash::kSiteVmgwCopyDown, [guest, done] {
                         guest->Close();
                         done->put();
                       });
  while (done->left > 0) {
    done->wake.expires_at(asio::steady_timer::time_point::max());
    co_await done->wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  node->Close();
  guest->Close();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace talvex::vmgw
