// Reading the target host out of the head of an HTTP request, within the bytes at hand only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "dataplane/sniff.hpp"

namespace talvex::dataplane::detail {

// True when the first bytes, upper-cased, begin with "GET ", "POST ", "PUT ", "HEAD ", "DELETE ",
// "OPTIONS ", "PATCH " or "CONNECT ".
bool looksLikeHTTPMethod(std::span<const std::byte> peeked);

// True while more bytes could still make looksLikeHTTPMethod hold: the first bytes, upper-cased,
// begin one of those prefixes or already hold one.
bool couldBeHTTPMethod(std::span<const std::byte> peeked);

// True once the request head has reached its blank line, after which extractHTTPHost reads no
// further byte.
bool requestHeadComplete(std::span<const std::byte> peeked);

// The host of the request head in `peeked` (cut at the first blank line, or all of it): the request
// line's absolute URI wins, then the first "Host:" line that yields a host. The port is the one the
// answer names, else its default; {"", port} without an answer.
SniffResult extractHTTPHost(std::span<const std::byte> peeked, int port);

// The host and port of a request line whose target is an absolute "http://" or "https://" URI,
// the port defaulting to 80 or 443; nothing for any other line.
std::optional<SniffResult> parseAbsoluteRequestURI(std::string_view line, int port);

// Host and port out of "host", "host:port", "[v6]" or "[v6]:port", the port defaulting to
// `default_port`. Brackets and then blanks are trimmed from the host. Nothing when a port is given
// that is not decimal, the host ends up empty, or the port lies outside 1..65535.
std::optional<SniffResult> splitHostPortDefault(std::string_view text, int default_port);

}  // namespace talvex::dataplane::detail
