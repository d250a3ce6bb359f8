// The client side of the SOCKS5 handshake (RFC 1928) with optional user name and password
// (RFC 1929), as three calls the node dialer makes in order on a fresh connection to the node:
//
//   socksNegotiate(stream, user, password)   greeting, method choice, authentication if asked
//   encodeSOCKS5Connect(host, port)          the CONNECT request, which the caller writes itself
//   readSOCKS5Reply(stream)                  the node's answer to the CONNECT request
//
// After a successful reply the stream carries the target's bytes unchanged.
// The functions keep no state, never retry and set no time limit: the caller puts the handshake's
// deadline on the stream beforehand and closes the stream after any failure. The stream is
// borrowed; it must outlive the awaited call. Failures carry the texts and codes of
// dataplane/dialer/errors.hpp, one code per kind, the transport's error kept as their cause.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"

namespace talvex::dataplane {

// Offers "no authentication" alone when `user` and `password` are both empty, otherwise also
// "user name and password". A node that picks any method other than user name and password is
// taken as having chosen no authentication; only then are the credentials sent (each at most 255
// bytes, an empty one as length 0). A refused password fails with code kSocksAuthRejected.
// The credentials are taken by value so the coroutine frame owns them.
asio::awaitable<contracts::Status> socksNegotiate(contracts::ByteStream& stream, std::string user,
                                                  std::string password);

// VER 05, CMD 01 (CONNECT), RSV 00, then the target in the SOCKS5 address form
// (contracts::EncodeSocksAddress: "目标端口无效: %d", "目标域名过长"). An empty host is not refused
// here; the dialer rejects it before.
contracts::Result<std::vector<std::byte>> encodeSOCKS5Connect(std::string_view host, int port);

// Reads the reply head (VER, REP, RSV, ATYP) and the bound address, which it discards. A reply
// other than VER 05 and REP 00 fails with "节点拒绝连接(%02X)" showing REP, code
// kSocksConnectRefused with REP as the error's detail.
asio::awaitable<contracts::Status> readSOCKS5Reply(contracts::ByteStream& stream);

}  // namespace talvex::dataplane
