// The destination sniffer: with remote DNS on, recovers the host name a client meant from the first
// bytes it sent (a TLS server name, or an HTTP request's host), so that the node resolves the name
// rather than this computer.
//
// The sniffer works on bytes the relay has peeked at without consuming them; they stay in the
// relay's buffer and are relayed afterwards. It never fails: anything it cannot read yields no name.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace talvex::dataplane {

// How much of a client's first flight the sniffer looks at; the relay peeks at most this much.
inline constexpr std::size_t kSniffPeekLimit = 4096;

// A sniffed target. An empty Host means no name was found.
struct SniffResult {
  std::string Host;
  int Port = 0;

  friend bool operator==(const SniffResult&, const SniffResult&) = default;
};

// True when `peeked` opens with a TLS handshake record: type 22, version 3.0 to 3.4.
bool isTLSHandshake(std::span<const std::byte> peeked);

// The host name behind the first kSniffPeekLimit bytes of `peeked` (more are ignored), and the port
// to dial with it:
// - a TLS handshake record: the ClientHello's server name with `port`; a record without a usable
//   name yields no name, and the bytes are not tried as HTTP;
// - an HTTP request (one of the usual methods, in any case): its absolute URI's host, or else its
//   first usable Host header; either may name its own port, which then replaces `port`;
// - anything else: no name.
// Without a name the result is {"", port}.
SniffResult sniffDomain(std::span<const std::byte> peeked, int port);

// True once more bytes after `peeked` can no longer change what sniffDomain answers for it, so the
// relay need not wait for them: kSniffPeekLimit bytes have come; or a TLS handshake record holds
// its ClientHello up to the end of the extensions block (or shows it is none, or declares lengths
// that end past kSniffPeekLimit); or an HTTP request head has reached its blank line; or the first
// bytes can be neither a TLS handshake record nor an HTTP method. False for no bytes at all.
bool firstFlightComplete(std::span<const std::byte> peeked);

}  // namespace talvex::dataplane
