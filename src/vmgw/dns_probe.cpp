// The readiness probe's DNS exchange.
#include "vmgw/dns_probe.hpp"

#include <array>
#include <cstdint>
#include <variant>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "contracts/format.hpp"
#include "vmgw/dns_message.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

constexpr std::size_t kProbeAnswerMax = 1024;

contracts::Error probeSocketError(const char* step, const IPv4& address, int port, std::string_view cause,
                                  int code = 0) {
  // Timeouts pass no code, so the error carries 0.
  return contracts::Error(contracts::Format(kProbeDNSStepFormat, step, ipv4Text(address), port, cause), 0, code);
}

}  // namespace

// g++ 12 pairs this frame's own aligned operator new with its sized delete and warns falsely (as
// in Gateway::serveConn); the sanitizer builds check the real pairs.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<contracts::Result<IPv4>> dnsProbe(IPv4 address, int port, std::string name,
                                                  std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);
  const auto executor = co_await asio::this_coro::executor;
  // The same id is handed to probeAnswerAddress at the end to check the answer.
  const std::uint16_t id = probeQueryID(std::chrono::system_clock::now());
  const DNSBytes query = buildDNSQuery(name, id);

  asio::ip::udp::socket socket(executor);
  const asio::ip::udp::endpoint to(asio::ip::address_v4(address), static_cast<unsigned short>(port));
  asio::error_code ec;
  // Connecting the UDP socket fixes its peer, so send and receive need no address and datagrams
  // from other sources are not delivered.
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.connect(to, ec);
  // A failure to open or to connect is reported under the one step "dial".
  if (ec) co_return probeSocketError("dial", address, port, ec.message(), ec.value());

  // One timer serves both steps, so `limit` bounds the send and the read together, not each on its
  // own.
  asio::steady_timer deadline(executor, limit);
  std::array<std::uint8_t, kProbeAnswerMax> answer{};
  std::size_t got = 0;
  for (const bool sending : {true, false}) {
    auto io = sending ? socket.async_send(asio::buffer(query), asTuple)
                      : socket.async_receive(asio::buffer(answer), asTuple);
    // The || operator waits for whichever finishes first and cancels the other; variant index 0 is
    // the socket operation, 1 the timer.
    const auto raced = co_await (std::move(io) || deadline.async_wait(asTuple));
    const char* step = sending ? "write" : "read";
    if (raced.index() == 1) co_return probeSocketError(step, address, port, kProbeDNSTimeoutCause);
    const auto [failed, n] = std::get<0>(raced);
    if (failed) co_return probeSocketError(step, address, port, failed.message(), failed.value());
    got = n;
  }
  // Only the bytes actually received are passed on, not the whole 1,024-byte buffer.
  co_return probeAnswerAddress(id, std::span<const std::uint8_t>(answer.data(), got));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace talvex::vmgw
