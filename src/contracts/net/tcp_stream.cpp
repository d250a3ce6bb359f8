// TCP connections as ByteStreams, with deadlines that cost nothing until one is set.
#include "contracts/net/tcp_stream.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/address.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "contracts/format.hpp"
#include "contracts/net/detail/no_throw.hpp"

namespace talvex::contracts {
namespace {

using asio::experimental::awaitable_operators::operator||;

using detail::kNoThrow;

constexpr std::string_view kEndOfFile = "EOF";
constexpr std::string_view kTimeout = "i/o timeout";
constexpr std::string_view kClosed = "use of closed network connection";

// Fixed words for the errors a connection meets, so a message reads the same on every platform
// (Windows would otherwise give its text in the system's language and code page).
std::string reason(const asio::error_code& error) {
  namespace e = asio::error;
  struct Known {
    asio::error_code code;
    std::string_view text;
  };
  const Known known[] = {
      {e::connection_reset, "connection reset by peer"},
      {e::connection_refused, "connection refused"},
      {e::connection_aborted, "connection aborted"},
      {e::broken_pipe, "broken pipe"},
      {e::network_unreachable, "network is unreachable"},
      {e::host_unreachable, "no route to host"},
      {e::network_down, "network is down"},
      {e::network_reset, "network dropped connection on reset"},
      {e::timed_out, "connection timed out"},
      {e::not_connected, "socket is not connected"},
      {e::shut_down, "cannot send after socket shutdown"},
      {e::address_in_use, "address already in use"},
      {e::host_not_found, "no such host"},
      {e::host_not_found_try_again, "temporary failure in name resolution"},
      {e::no_data, "no address associated with name"},
      {e::no_buffer_space, "no buffer space available"},
      {e::access_denied, "permission denied"},
  };
  for (const Known& k : known) {
    if (error == k.code) return std::string(k.text);
  }
  return Format("system error %d", error.value());
}

// The lookup's answer, or nullopt when `deadline` passed first. The lookup runs detached: Asio's
// resolver cannot end a getaddrinfo in flight, so racing the deadline against the wait for the
// answer is what keeps a slow name server from holding the dial past its limit.
asio::awaitable<std::optional<LookupAnswer>> lookUpBefore(HostLookup lookup, std::string host, std::string service,
                                                          ByteStream::Deadline deadline) {
  if (!deadline) co_return co_await LookUpDetached(std::move(lookup), std::move(host), std::move(service));
  asio::steady_timer timer(co_await asio::this_coro::executor, *deadline);
  std::variant<LookupAnswer, std::tuple<asio::error_code>> first =
      co_await (LookUpDetached(std::move(lookup), std::move(host), std::move(service)) || timer.async_wait(kNoThrow));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::get<0>(std::move(first));
}

}  // namespace

TcpStream::TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

TcpStream::~TcpStream() = default;

// Why an operation may not start: the stream is closed, or its deadline has passed.
std::optional<Error> TcpStream::refusal() const {
  if (closed_) return Error(std::string(kClosed), kStreamCancelled);
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return Error(std::string(kTimeout), kStreamTimedOut);
  return std::nullopt;
}

Error TcpStream::failure(const asio::error_code& error, std::string_view operation,
                         std::uint64_t timeouts_at_start) const {
  if (error == asio::error::eof) return Error(std::string(kEndOfFile), kStreamEndOfFile);
  if (closed_) return Error(std::string(kClosed), kStreamCancelled);
  if (timeouts_ != timeouts_at_start) return Error(std::string(kTimeout), kStreamTimedOut);
  if (error == asio::error::operation_aborted) return Error(std::string(kClosed), kStreamCancelled);
  return Error(Format("%s tcp: %s", operation, reason(error)));
}

asio::awaitable<IoResult> TcpStream::ReadSome(std::span<std::byte> buffer) {
  if (buffer.empty()) co_return IoResult{};
  if (std::optional<Error> refused = refusal()) co_return IoResult{0, std::move(refused)};
  // Asio's epoll reactor can leave a read after an end of stream pending for good (the peer's FIN
  // was consumed by the read before), so the end is remembered instead of read again.
  if (endOfStream_) co_return IoResult{0, Error(std::string(kEndOfFile), kStreamEndOfFile)};
  const std::uint64_t timeouts = timeouts_;
  auto [error, n] = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()), kNoThrow);
  if (!error) co_return IoResult{n, std::nullopt};
  if (error == asio::error::eof) endOfStream_ = true;
  co_return IoResult{n, failure(error, "read", timeouts)};
}

asio::awaitable<IoResult> TcpStream::Write(std::span<const std::byte> data) {
  if (std::optional<Error> refused = refusal()) co_return IoResult{0, std::move(refused)};
  const std::uint64_t timeouts = timeouts_;
  auto [error, n] = co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()), kNoThrow);
  if (!error) co_return IoResult{n, std::nullopt};
  co_return IoResult{n, failure(error, "write", timeouts)};
}

void TcpStream::ShutdownWrite() {
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::Close() {
  closed_ = true;
  if (timer_) timer_->cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

void TcpStream::SetDeadline(Deadline deadline) {
  deadline_ = deadline;
  ++generation_;
  if (!deadline) {
    if (timer_) timer_->cancel();
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
    alive_ = std::make_shared<char>();
  }
  timer_->expires_at(*deadline);  // also cancels the wait for the previous deadline
  // The handler runs on the socket's executor, where `this` is only destroyed between handlers;
  // the weak token tells it whether that has happened.
  timer_->async_wait([this, token = std::weak_ptr<char>(alive_), generation = generation_](const asio::error_code& error) {
    if (error || token.expired()) return;
    onDeadline(generation);
  });
}

void TcpStream::onDeadline(std::uint64_t generation) {
  if (generation != generation_ || closed_) return;  // moved or cleared since this wait began
  ++timeouts_;
  asio::error_code ignored;
  socket_.cancel(ignored);
}

asio::awaitable<Result<std::unique_ptr<TcpStream>>> DialTcp(asio::any_io_executor executor, std::string_view host,
                                                            std::uint16_t port, ByteStream::Deadline deadline,
                                                            HostLookup lookup) {
  // Shared with the deadline's handler, which may still run after this coroutine has returned.
  struct Attempt {
    explicit Attempt(const asio::any_io_executor& ex) : socket(ex) {}
    asio::ip::tcp::socket socket;
    bool timed_out = false;
  };
  const std::string target = host.find(':') != std::string_view::npos ? Format("[%s]:%d", host, port)
                                                                      : Format("%s:%d", host, port);
  const auto timedOut = [&] { return Error(Format("dial tcp %s: %s", target, kTimeout), kStreamTimedOut); };
  if (deadline && std::chrono::steady_clock::now() >= *deadline) co_return timedOut();

  // An address needs no lookup: the relay dials most nodes by address, once per connection, and the
  // detached lookup's spawn, channel and timer are a good part of what each connection costs.
  std::optional<LookupAnswer> found;
  asio::error_code notAnAddress;
  const asio::ip::address address = asio::ip::make_address(std::string(host), notAnAddress);
  if (!notAnAddress) {
    found = LookupAnswer{{}, {asio::ip::tcp::endpoint(address, port)}};
  } else {
    found = co_await lookUpBefore(std::move(lookup), std::string(host), std::to_string(port), deadline);
  }
  if (!found) co_return timedOut();
  if (found->error) co_return Error(Format("dial tcp %s: %s", target, reason(found->error)));

  auto attempt = std::make_shared<Attempt>(executor);
  asio::steady_timer timer(executor);
  if (deadline) {
    timer.expires_at(*deadline);
    timer.async_wait([attempt](const asio::error_code& error) {
      if (error) return;
      attempt->timed_out = true;
      asio::error_code ignored;
      attempt->socket.close(ignored);
    });
  }
  auto [error, endpoint] = co_await asio::async_connect(attempt->socket, found->endpoints, kNoThrow);
  timer.cancel();
  if (attempt->timed_out) co_return timedOut();
  if (error) co_return Error(Format("dial tcp %s: %s", target, reason(error)));
  asio::error_code ignored;
  attempt->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::make_unique<TcpStream>(std::move(attempt->socket));
}

}  // namespace talvex::contracts
