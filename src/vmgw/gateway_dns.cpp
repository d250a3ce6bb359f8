// The gateway's DNS proxy: the read loop, one answering task per datagram, the cache, and the
// servers asked directly over UDP or over TCP through the guest's node.
#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"
#include "contracts/net/accept_backoff.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "crash/crash.hpp"
#include "crash/sites.hpp"
#include "platform/random.hpp"
#include "vmgw/detail/listener_closed.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/gateway.hpp"

namespace talvex::vmgw {
namespace {

using asio::ip::udp;
// Completion token that makes each awaited operation yield an (error_code, result) tuple instead
// of throwing, so every caller below checks the code itself.
constexpr auto kDNSAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// A failure that belongs to one datagram, not to the socket: a datagram longer than the buffer
// (Windows fails the read), or the ICMP report of an earlier answer's closed port.
bool dnsDatagramFailure(const asio::error_code& ec) {
  // Only these four codes are skipped per datagram in dnsLoop; any other read error goes to the
  // backoff pause.
  return ec == asio::error::message_size || ec == asio::error::connection_reset ||
         ec == asio::error::connection_refused || ec == asio::error::network_reset;
}

// Truncates to whole milliseconds and turns negative once the deadline has passed; the try-limit
// functions decide whether what is left still allows another try.
std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

// One per exchange, unpredictable to guests: the cache serves every guest, so a guest must not be
// able to answer in a server's name.
std::uint16_t ownDNSID() {
  std::array<std::byte, 2> bytes{};
  // Falls back to std::random_device only when the platform source fails; the cast keeps the low
  // 16 bits of its result.
  if (!platform::RandomBytes(bytes)) {
    std::random_device fallback;
    return static_cast<std::uint16_t>(fallback());
  }
  // Big-endian join of the two random bytes, e.g. 0x12 and 0x34 give 0x1234.
  return static_cast<std::uint16_t>((std::to_integer<unsigned>(bytes[0]) << 8) | std::to_integer<unsigned>(bytes[1]));
}

// A view of the same memory as std::byte, with no copy, as the byte-stream writes expect.
std::span<const std::byte> asByteSpan(std::span<const std::uint8_t> bytes) { return std::as_bytes(bytes); }

// The message names the server, the step that failed ("address", "socket", "write" or "read") and
// the system text, and the asio code is kept as the error value.
contracts::Error dnsStepError(std::string_view server, std::string_view step, const asio::error_code& ec) {
  return contracts::Error(contracts::Format(kDNSExchangeFailedFormat, server, step, ec.message()), 0, ec.value());
}

}  // namespace

// Both lambdas capture the shared_ptr, so the socket lives as long as any copy of the returned
// DNSSocket does.
DNSSocket Gateway::dnsSocketOver(std::shared_ptr<asio::ip::udp::socket> socket) {
  DNSSocket ops;
  ops.receive = [socket](std::span<std::uint8_t> buffer, udp::endpoint& from) {
    // Awaiting this yields (error_code, bytes received), and `from` is filled with the sender.
    return socket->async_receive_from(asio::buffer(buffer.data(), buffer.size()), from, kDNSAsTuple);
  };
  ops.send = [socket](std::span<const std::uint8_t> answer, const udp::endpoint& to) -> asio::awaitable<asio::error_code> {
    // The lambda lives in the loop's DNSSocket, which every answering task holds.
    auto [ec, sent] = co_await socket->async_send_to(asio::buffer(answer.data(), answer.size()), to, kDNSAsTuple);
    (void)sent;
    // Only the error is returned: a UDP datagram is sent whole or not at all, so the count adds
    // nothing.
    co_return ec;
  };
  return ops;
}

asio::awaitable<void> Gateway::dnsLoop(std::shared_ptr<Gateway> self, DNSSocket socket) {
  // Taken once: this is the signal of the run that started the loop, and Stop fires it before
  // closing the socket.
  const std::shared_ptr<StopSignal> stop = self->currentStop();
  const auto executor = co_await asio::this_coro::executor;
  // Shared so that each answering task holds the socket operations, which then outlive this loop
  // if tasks are still running.
  const auto shared = std::make_shared<DNSSocket>(std::move(socket));
  // One buffer is reused for every read, which is why each datagram is copied out before it is
  // queued.
  std::vector<std::uint8_t> buffer(kDNSDatagramMax);
  contracts::AcceptBackoff backoff;
  asio::steady_timer pause(executor);
  for (;;) {
    udp::endpoint from;
    const auto [ec, n] = co_await shared->receive(buffer, from);
    // The stop check comes first, so even a datagram that arrives during Stop is dropped and the
    // loop ends without counting a failure.
    if (stop->Fired() || listenerClosed(ec)) co_return;
    if (ec && dnsDatagramFailure(ec)) continue;
    if (ec) {
      // The socket stays; neither spin on it nor give DNS up for every guest.
      pause.expires_after(backoff.Failed());
      co_await pause.async_wait(kDNSAsTuple);
      continue;
    }
    // A good read resets the backoff, so an isolated later failure is not paused by an earlier run
    // of errors.
    backoff.Reset();
    self->diag.dnsRecv.fetch_add(1);
    // A full queue drops the datagram: the guest asks again.
    if (!self->dnsSem.push({DNSBytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)), from})) {
      continue;
    }
    // Starts as many queued datagrams as the semaphore admits now; the rest wait for a running
    // task to finish and pass its slot on.
    while (std::optional<dnsDatagram<udp::endpoint>> item = self->dnsSem.startNext()) {
      // dnsTasks counts chains of answers, not single answers: a task that hands its slot to the
      // next datagram leaves the count unchanged.
      self->dnsTasks.fetch_add(1);
      self->spawnAnswer(executor, shared, std::move(*item));
    }
  }
}

// Each answer runs as its own coroutine; its completion handler either starts the next queued
// datagram in the same slot or releases the slot.
void Gateway::spawnAnswer(const asio::any_io_executor& executor, std::shared_ptr<DNSSocket> socket,
                          dnsDatagram<udp::endpoint> item) {
  // Captured in the completion handler, it keeps the gateway alive until this chain of answers
  // ends.
  std::shared_ptr<Gateway> self = shared_from_this();
  asio::co_spawn(executor, answerDNS(self, socket, std::move(item.query), item.peer),
                 [self, executor, socket](std::exception_ptr failure) {
                   // A thrown exception is reported, and the slot is still passed on, so a failing
                   // answer never leaves the semaphore one short.
                   if (failure) crash::Report(crash::kSiteVmgwAnswerDNS, failure);
                   std::optional<dnsDatagram<udp::endpoint>> next = self->dnsSem.finishAndNext();
                   if (!next) {
                     // Only when nothing waits does the chain end and the task count drop.
                     self->dnsTasks.fetch_sub(1);
                     return;
                   }
                   // Posted: answers that finish at once must not nest one task in the next.
                   asio::post(executor, [self, executor, socket, next = std::move(*next)]() mutable {
                     self->spawnAnswer(executor, socket, std::move(next));
                   });
                 });
}

std::optional<natValue> Gateway::dnsNATEntry(const udp::endpoint& peer) const {
  // Only IPv4 peers can have an entry, and there is none while no NAT table is set.
  if (!peer.address().is_v4()) return std::nullopt;
  const std::shared_ptr<natTable> table = currentNAT();
  if (!table) return std::nullopt;
  // Keyed by UDP, the peer's address and its source port.
  return table->get(kProtoUDP, IPv4(peer.address().to_v4().to_bytes()), peer.port());
}

asio::awaitable<void> Gateway::answerDNS(std::shared_ptr<Gateway> self, std::shared_ptr<DNSSocket> socket,
                                         DNSBytes query, udp::endpoint peer) {
  // A datagram shorter than a DNS header gets no answer at all and is not counted in the stats.
  if (query.size() < kDNSHeaderSize) co_return;
  const std::string peerText = peer.address().to_string();
  // AAAA queries are answered here by dnsEmptyAnswer and never reach an upstream server or the
  // cache.
  const bool aaaa = dnsQType(query) == kDNSTypeAAAA;
  std::optional<DNSBytes> answer;
  if (aaaa) {
    answer = dnsEmptyAnswer(query);
  } else {
    answer = co_await self->resolveDNS(query, peer);
  }
  // Any failure to resolve becomes a SERVFAIL built from the guest's own query, counted in
  // dnsFail.
  if (!answer) {
    self->diag.dnsFail.fetch_add(1);
    answer = dnsServFail(query);
  }
  // The rewritten answer leaves on the host-only link in one packet or not at all.
  if (self->dnsNATEntry(peer)) answer = forNATPath(query, *answer);
  co_await socket->send(*answer, peer);  // a failed send is the guest's to retry

  // Stats go under the route's VMIP when a route for the peer names one, otherwise under the
  // peer's address; AAAA queries always use the peer's address.
  std::string vmKey = peerText;
  if (!aaaa) {
    if (const std::optional<Route> route = self->routeFor(peerText); route && !route->VMIP.empty()) vmKey = route->VMIP;
  }
  // Counts the query's size in and the size of the answer actually sent, after any NAT rewriting.
  self->statFor(vmKey)->add(static_cast<std::int64_t>(query.size()), static_cast<std::int64_t>(answer->size()));
}

// Tries the cache first, then the remote path when enabled, then each direct resolver in order;
// all tries share one deadline of kDNSBudget from this call.
asio::awaitable<std::optional<DNSBytes>> Gateway::resolveDNS(const DNSBytes& query, const udp::endpoint& peer) {
  const std::string key = dnsCacheKey(query);
  // The lookup is given the query as well as its key, and a hit returns at once without touching
  // the deadline.
  if (std::optional<DNSBytes> hit = dnsCache.get(key, query)) co_return hit;
  const auto deadline = std::chrono::steady_clock::now() + kDNSBudget;
  // A failed remote attempt falls through to the direct resolvers with whatever budget is left.
  if (remoteDNS.load() == 1) {
    if (std::optional<DNSBytes> answer = co_await resolveDNSRemote(query, peer, deadline)) {
      dnsCache.put(key, *answer);
      co_return answer;
    }
  }
  for (const std::string& server : directResolvers) {
    // When the remaining budget no longer allows a try, the rest of the servers are skipped.
    const std::optional<std::chrono::milliseconds> limit = directTryLimit(leftUntil(deadline));
    if (!limit) break;
    // A new ID for each try, so the answer is matched by takeUpstreamAnswer against what was sent
    // on this try.
    const upstreamQuery sent = makeUpstreamQuery(query, ownDNSID());
    const contracts::Result<DNSBytes> got = co_await queryUpstream(server, sent.bytes, *limit);
    // A server that fails or times out is passed over silently for the next one.
    if (!got) continue;
    if (std::optional<DNSBytes> taken = takeUpstreamAnswer(query, sent, *got)) {
      dnsCache.put(key, *taken);
      co_return taken;
    }
  }
  // Every server failed or the budget ran out; answerDNS turns this into SERVFAIL.
  co_return std::nullopt;
}

asio::awaitable<std::optional<DNSBytes>> Gateway::resolveDNSRemote(const DNSBytes& query, const udp::endpoint& peer,
                                                                   std::chrono::steady_clock::time_point deadline) {
  // A peer with no route has no node to ask through, so resolveDNS goes on to the direct
  // resolvers.
  const std::optional<Route> route = routeFor(peer.address().to_string());
  if (!route) co_return std::nullopt;
  std::optional<IPv4> chosen;
  // The NAT entry's replyIP, when there is one, is passed to remoteServers to choose the order in
  // which servers are tried.
  if (const std::optional<natValue> entry = dnsNATEntry(peer)) chosen = entry->replyIP;
  for (const std::string& server : remoteServers(chosen, remoteResolvers)) {
    const std::optional<std::chrono::milliseconds> limit = remoteTryLimit(leftUntil(deadline));
    if (!limit) break;
    const upstreamQuery sent = makeUpstreamQuery(query, ownDNSID());
    const contracts::Result<DNSBytes> got = co_await dnsViaNode(route->Node, server, sent.bytes, *limit);
    if (!got) {
      // Unlike the direct path, each remote failure is logged before the next server is tried.
      log(contracts::Format(kDNSRemoteFailedFormat, server, got.error()));
      continue;
    }
    // The answer is cached by resolveDNS, not here.
    if (std::optional<DNSBytes> taken = takeUpstreamAnswer(query, sent, *got)) co_return taken;
  }
  co_return std::nullopt;
}

// g++ 12 pairs this frame's own aligned operator new with its sized delete and warns falsely, as in
// gateway_relay.cpp; the sanitizer builds check the real pairs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Parameters are taken by value, since a coroutine's reference parameters could dangle across its
// suspensions.
asio::awaitable<contracts::Result<DNSBytes>> Gateway::dnsViaNode(dataplane::NodeConfig node, std::string server,
                                                                 DNSBytes query, std::chrono::milliseconds limit) {
  // A TCP stream to the server's DNS port, dialed through the route's node.
  contracts::Result<std::unique_ptr<contracts::ByteStream>> dialed = co_await dialNode_(std::move(node), server, kDNSPort);
  if (!dialed) co_return dialed.error();
  const std::unique_ptr<contracts::ByteStream> stream = std::move(dialed).value();
  // Closes the stream on every return below, the error returns included.
  struct closer {
    contracts::ByteStream& stream;
    ~closer() { stream.Close(); }
  } const closeOnWayOut{*stream};
  // A single deadline covers the write and both reads.
  stream->SetDeadline(std::chrono::steady_clock::now() + limit);

  const DNSBytes framed = frameDNSOverTCP(query);  // in one write
  if (const contracts::IoResult wrote = co_await stream->Write(asByteSpan(framed)); !wrote.ok()) co_return *wrote.error;
  std::array<std::byte, 2> length{};
  // The two-byte length prefix is read first, whole, or the exchange fails.
  if (const contracts::IoResult got = co_await contracts::ReadExactly(*stream, length); !got.ok()) co_return *got.error;
  const contracts::Result<std::size_t> announced =
      dnsTCPAnswerLength(std::to_integer<std::uint8_t>(length[0]), std::to_integer<std::uint8_t>(length[1]));
  // dnsTCPAnswerLength may refuse the announced length, and then nothing more is read.
  if (!announced) co_return announced.error();
  // Sized to exactly the announced length, so ReadExactly either fills it or fails.
  DNSBytes answer(*announced);
  if (const contracts::IoResult got = co_await contracts::ReadExactly(*stream, std::as_writable_bytes(std::span(answer)));
      !got.ok()) {
    co_return *got.error;
  }
  co_return answer;
}

// A fresh UDP socket per try, to a literal IP address on the DNS port, with the receive raced
// against the time limit.
asio::awaitable<contracts::Result<DNSBytes>> Gateway::queryUpstream(std::string server, DNSBytes query,
                                                                    std::chrono::milliseconds limit) {
  using asio::experimental::awaitable_operators::operator||;
  asio::error_code ec;
  // Only a literal address is accepted; a host name fails here as the "address" step.
  const asio::ip::address address = asio::ip::make_address(server, ec);
  if (ec) co_return dnsStepError(upstreamAddress(server), "address", ec);
  const udp::endpoint to(address, kDNSPort);
  const auto executor = co_await asio::this_coro::executor;
  udp::socket socket(executor);
  socket.open(to.protocol(), ec);
  // Connected: only the server's own datagrams are read.
  if (!ec) socket.connect(to, ec);
  if (ec) co_return dnsStepError(upstreamAddress(server), "socket", ec);

  // The timer starts before the send, so the limit covers both sending and waiting.
  asio::steady_timer limitTimer(executor, limit);
  const auto [sendError, sent] = co_await socket.async_send(asio::buffer(query), kDNSAsTuple);
  (void)sent;
  if (sendError) co_return dnsStepError(upstreamAddress(server), "write", sendError);
  DNSBytes answer(kDNSDatagramMax);
  // operator|| finishes with whichever completes first and cancels the other; index 1 means the
  // timer won.
  const auto outcome = co_await (socket.async_receive(asio::buffer(answer), kDNSAsTuple) || limitTimer.async_wait(kDNSAsTuple));
  if (outcome.index() == 1) co_return dnsStepError(upstreamAddress(server), "read", asio::error::timed_out);
  const auto [readError, n] = std::get<0>(outcome);
  if (readError) co_return dnsStepError(upstreamAddress(server), "read", readError);
  // The buffer was sized for the largest datagram; it is cut to the bytes actually received.
  answer.resize(n);
  co_return answer;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace talvex::vmgw
