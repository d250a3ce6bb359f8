// The node dialer: opens a connection to a node and performs the node's handshake towards a
// target, SOCKS5 or Shadowsocks, so the caller gets a stream that carries the target's bytes.
//
// Include this header only from network code: it brings in Asio's coroutine types.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "dataplane/dialer/node_config.hpp"

namespace talvex::dataplane {

// The one limit of a dial: the TCP connect may take this long, and from the moment it succeeds
// the whole handshake has this long again.
inline constexpr std::chrono::seconds kNodeDialLimit{10};

// Opens the bottom stream to `node` (its Host and Port), giving up at `deadline`. DialNode uses a
// TCP dial; tests put a scripted stream in its place.
using NodeConnector = std::function<asio::awaitable<contracts::Result<std::unique_ptr<contracts::ByteStream>>>(
    const NodeConfig& node, contracts::ByteStream::Deadline deadline)>;

// Connects to `node` over TCP (keep-alive on, probing a quiet node every 15 s) and opens a stream
// through it to `host` (an IP text or a name) and `port`:
// - Shadowsocks (contracts::IsShadowsocksProtocol of the node's Protocol and Method): the method
//   is looked up, the stream is wrapped and the target address is written through it, which sends
//   the salt and one chunk. No answer is awaited, so a wrong password or method shows only at the
//   first read.
// - otherwise SOCKS5: greeting and optional authentication, the CONNECT request, the reply.
//
// The returned stream is the top layer (the Shadowsocks stream, or the TCP stream itself for
// SOCKS5), and it STILL CARRIES the handshake's deadline of kNodeDialLimit: a caller that keeps it
// open longer must clear it (SetDeadline(std::nullopt)) or set its own before the next read.
//
// Failures, each with everything it opened already closed:
//   "目标地址无效: %s:%d"         empty host or a port outside 1..65535, before any dial
//   "连接节点失败: %w"            the TCP dial (its own limit is kNodeDialLimit)
//   LookupMethod's texts, EncodeHostAddress's texts, unchanged
//   "SS 握手失败: %w"             the first write through the Shadowsocks stream
//   the SOCKS5 handshake's texts (dataplane/dialer/errors.hpp), and
//   "SOCKS5 CONNECT 发送失败: %w" the CONNECT request's write
// No text ever holds the node's password.
//
// The arguments are taken by value so the coroutine frame owns them.
asio::awaitable<contracts::Result<std::unique_ptr<contracts::ByteStream>>> DialNode(NodeConfig node, std::string host,
                                                                                   int port);

// DialNode over a given connector, with the limit as a parameter so that tests of a silent node do
// not have to wait the full ten seconds. `connect` is called at most once, inside this call.
asio::awaitable<contracts::Result<std::unique_ptr<contracts::ByteStream>>> dialUpstream(
    NodeConfig node, std::string host, int port, NodeConnector connect,
    std::chrono::steady_clock::duration limit = kNodeDialLimit);

}  // namespace talvex::dataplane
