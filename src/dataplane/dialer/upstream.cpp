// The node dialer: one TCP connect, then exactly one of the two node handshakes.
#include "dataplane/dialer/upstream.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "contracts/format.hpp"
#include "contracts/models.hpp"
#include "contracts/net/keep_alive.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "dataplane/dialer/errors.hpp"
#include "dataplane/dialer/socks5_client.hpp"
#include "ssproxy/conn.hpp"
#include "ssproxy/method.hpp"

namespace talvex::dataplane {
namespace {

using contracts::ByteStream;
using contracts::Error;
using contracts::Errorf;
using contracts::IoResult;
using contracts::Result;
using contracts::Status;
using Stream = std::unique_ptr<ByteStream>;

// A quiet node is probed after 15 s and every 15 s after: the period node connections have always
// had, set explicitly because the systems' own defaults differ (two hours on linux and Windows).
constexpr std::chrono::seconds kNodeKeepAlivePeriod{15};

// Closes the stream before handing back the failure, so no error path leaves a socket open.
Error closeWith(ByteStream& stream, Error error) {
  stream.Close();
  return error;
}

asio::awaitable<Result<Stream>> shadowsocksHandshake(Stream conn, const NodeConfig& node, const std::string& host,
                                                     int port) {
  Result<ssproxy::MethodSpec> method = ssproxy::LookupMethod(node.Method);
  if (!method) {
    co_return closeWith(*conn, std::move(method).error());
  }
  std::unique_ptr<ssproxy::SSConn> stream = ssproxy::NewConn(std::move(conn), *method, node.Password);
  Result<std::vector<std::byte>> address = ssproxy::EncodeHostAddress(host, port);
  if (!address) {
    co_return closeWith(*stream, std::move(address).error());
  }
  IoResult sent = co_await stream->Write(*address);
  if (!sent.ok()) {
    co_return closeWith(*stream, Errorf(kSsHandshakeFailed, *sent.error));
  }
  co_return Stream(std::move(stream));
}

asio::awaitable<Status> socksConnect(ByteStream& stream, const NodeConfig& node, const std::string& host, int port) {
  Status negotiated = co_await socksNegotiate(stream, node.Username, node.Password);
  if (!negotiated) {
    co_return negotiated;
  }
  Result<std::vector<std::byte>> request = encodeSOCKS5Connect(host, port);
  if (!request) {
    co_return std::move(request).error();
  }
  IoResult sent = co_await stream.Write(*request);
  if (!sent.ok()) {
    co_return Error(contracts::Format(kSocksConnectSendFailed, *sent.error), *sent.error, kSocksConnectNotSent);
  }
  co_return co_await readSOCKS5Reply(stream);
}

asio::awaitable<Result<Stream>> socksHandshake(Stream conn, const NodeConfig& node, const std::string& host,
                                               int port) {
  Status connected = co_await socksConnect(*conn, node, host, port);
  if (!connected) {
    co_return closeWith(*conn, std::move(connected).error());
  }
  co_return std::move(conn);
}

asio::awaitable<Result<Stream>> dialTcp(const NodeConfig& node, ByteStream::Deadline deadline) {
  if (node.Port < 0 || node.Port > 65535) {
    const bool literal6 = node.Host.find(':') != std::string::npos;
    const std::string address = contracts::Format(literal6 ? "[%s]:%d" : "%s:%d", node.Host, node.Port);
    co_return Error(contracts::Format(kNodePortInvalidFormat, address));
  }
  auto tcp = co_await contracts::DialTcp(co_await asio::this_coro::executor, node.Host,
                                         static_cast<std::uint16_t>(node.Port), deadline);
  if (!tcp) {
    co_return std::move(tcp).error();
  }
  // Keep-alive finds a node that vanished once the caller has cleared the handshake deadline; a
  // failure to switch it on leaves an ordinary connection.
  std::ignore = contracts::EnableKeepAlive((*tcp)->socket(), kNodeKeepAlivePeriod);
  co_return Stream(std::move(*tcp));
}

}  // namespace

asio::awaitable<Result<Stream>> dialUpstream(NodeConfig node, std::string host, int port, NodeConnector connect,
                                             std::chrono::steady_clock::duration limit) {
  if (host.empty() || port < 1 || port > 65535) {
    co_return Error(contracts::Format(kTargetInvalidFormat, host, port));
  }
  Result<Stream> conn = co_await connect(node, std::chrono::steady_clock::now() + limit);
  if (!conn) {
    co_return Errorf(kNodeDialFailed, conn.error());
  }
  // One deadline bounds the whole handshake; it stays on the returned stream (see the header).
  (*conn)->SetDeadline(std::chrono::steady_clock::now() + limit);
  if (contracts::IsShadowsocksProtocol(node.Protocol, node.Method)) {
    co_return co_await shadowsocksHandshake(std::move(*conn), node, host, port);
  }
  co_return co_await socksHandshake(std::move(*conn), node, host, port);
}

asio::awaitable<Result<Stream>> DialNode(NodeConfig node, std::string host, int port) {
  co_return co_await dialUpstream(std::move(node), std::move(host), port, dialTcp);
}

}  // namespace talvex::dataplane
