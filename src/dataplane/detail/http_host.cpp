// HTTP request heads as clients send them first: a request line, then header lines, CR LF apart.
#include "dataplane/detail/http_host.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "contracts/text.hpp"

namespace talvex::dataplane::detail {
namespace {

constexpr std::array<std::string_view, 8> kMethodPrefixes = {"GET ",     "POST ",    "PUT ",   "HEAD ",
                                                            "DELETE ", "OPTIONS ", "PATCH ", "CONNECT "};
constexpr std::size_t kMethodSniffBytes = 8;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kMaxPort = 65535;

std::string_view textViewOf(std::span<const std::byte> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return contracts::IsASCIIDigit(c); });
}

// A decimal port, saturated above the range so a long run of digits cannot overflow.
std::optional<int> decimalPort(std::string_view text) {
  if (!isDigits(text)) return std::nullopt;
  int value = 0;
  for (char c : text) {
    value = std::min(value * 10 + (c - '0'), kMaxPort + 1);
  }
  return value;
}

struct HostPortText {
  std::string_view host;
  std::string_view port;
};

// "host:port" or "[host]:port" as net.SplitHostPort reads it: the port may be empty, and a host
// outside brackets may hold no colon and no bracket.
std::optional<HostPortText> splitHostPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 != colon) return std::nullopt;
    host = text.substr(1, close - 1);
    if (host.find('[') != std::string_view::npos) return std::nullopt;
  } else {
    host = text.substr(0, colon);
    if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
  }
  const std::string_view port = text.substr(colon + 1);
  if (port.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  return HostPortText{host, port};
}

std::optional<SniffResult> validTarget(std::string_view host, int port) {
  host = contracts::TrimSpace(contracts::TrimChars(host, "[]"));
  if (host.empty() || port < 1 || port > kMaxPort) return std::nullopt;
  return SniffResult{std::string(host), port};
}

// The characters url.Parse lets stand in a host: unreserved, sub-delims, ':', brackets and the
// few it tolerates for compatibility; bytes above 0x7F pass (names in UTF-8).
bool hostByteAllowed(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// ":digits", ":" or nothing, after a host.
bool validOptionalPort(std::string_view text) {
  return text.empty() || (text.front() == ':' && (text.size() == 1 || isDigits(text.substr(1))));
}

// The host part is well formed: allowed characters only (percent-escapes, which url.Parse allows in
// a host only for bytes above 0x7F and zones, are refused outright); after a bracketed address an
// optional port, otherwise an optional port after the last colon.
bool hostPartValid(std::string_view host) {
  if (!std::all_of(host.begin(), host.end(), hostByteAllowed)) return false;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    return close != std::string_view::npos && validOptionalPort(host.substr(close + 1));
  }
  const std::size_t colon = host.rfind(':');
  return colon == std::string_view::npos || validOptionalPort(host.substr(colon));
}

bool hasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The URI's authority without its user information: what url.URL's Host holds.
std::string_view authorityHost(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// Fields split at runs of white space; only the first two matter here.
std::optional<std::string_view> secondField(std::string_view line) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  auto skip = [&](std::size_t at, bool space) {
    while (at < line.size() && isSpace(line[at]) == space) ++at;
    return at;
  };
  const std::size_t first_end = skip(skip(0, true), false);
  const std::size_t second = skip(first_end, true);
  if (first_end == 0 || second >= line.size()) return std::nullopt;
  return line.substr(second, skip(second, false) - second);
}

std::optional<SniffResult> headerHost(std::string_view line, int port) {
  // A "Host:" line: its first five bytes, trimmed of blanks, read "Host:" in any case.
  if (line.size() <= 4 || !contracts::EqualFoldASCII(contracts::TrimSpace(line.substr(0, 5)), "Host:")) {
    return std::nullopt;
  }
  // The value's optional white space goes first, so that "Host: [::1]" reads as bracketed.
  return splitHostPortDefault(contracts::TrimSpace(line.substr(5)), port);
}

// The first bytes, as many as the longest method prefix, in upper case.
std::string methodSniffHead(std::span<const std::byte> peeked) {
  return contracts::ToUpperASCII(textViewOf(peeked.first(std::min(peeked.size(), kMethodSniffBytes))));
}

}  // namespace

bool looksLikeHTTPMethod(std::span<const std::byte> peeked) {
  const std::string head = methodSniffHead(peeked);
  return std::any_of(kMethodPrefixes.begin(), kMethodPrefixes.end(),
                     [&](std::string_view prefix) { return head.starts_with(prefix); });
}

bool couldBeHTTPMethod(std::span<const std::byte> peeked) {
  const std::string head = methodSniffHead(peeked);
  return std::any_of(kMethodPrefixes.begin(), kMethodPrefixes.end(), [&](std::string_view prefix) {
    return head.starts_with(prefix) || prefix.starts_with(head);
  });
}

bool requestHeadComplete(std::span<const std::byte> peeked) {
  return textViewOf(peeked).find(kHeadEnd) != std::string_view::npos;
}

SniffResult extractHTTPHost(std::span<const std::byte> peeked, int port) {
  std::string_view head = textViewOf(peeked);
  head = head.substr(0, head.find(kHeadEnd));
  bool request_line = true;
  while (!head.empty() || request_line) {
    const std::size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    std::optional<SniffResult> found = request_line ? parseAbsoluteRequestURI(line, port) : headerHost(line, port);
    request_line = false;
    if (found) return std::move(*found);
  }
  return SniffResult{"", port};
}

std::optional<SniffResult> parseAbsoluteRequestURI(std::string_view line, int port) {
  const std::optional<std::string_view> target = secondField(line);
  if (!target) return std::nullopt;
  int default_port = port;
  std::string_view rest;
  if (target->starts_with("http://")) {
    default_port = 80;
    rest = target->substr(7);
  } else if (target->starts_with("https://")) {
    default_port = 443;
    rest = target->substr(8);
  } else {
    return std::nullopt;
  }
  if (hasControlByte(*target)) return std::nullopt;
  const std::string_view host = authorityHost(rest);
  if (host.empty() || !hostPartValid(host)) return std::nullopt;
  return splitHostPortDefault(host, default_port);
}

std::optional<SniffResult> splitHostPortDefault(std::string_view text, int default_port) {
  if (std::optional<HostPortText> split = splitHostPort(text)) {
    const std::optional<int> port = decimalPort(split->port);
    if (!port) return std::nullopt;
    return validTarget(split->host, *port);
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return validTarget(text, default_port);
  if (std::count(text.begin(), text.end(), ':') == 1) {
    const std::size_t colon = text.find(':');
    const std::optional<int> port = decimalPort(text.substr(colon + 1));
    if (!port) return std::nullopt;
    return validTarget(text.substr(0, colon), *port);
  }
  return validTarget(text, default_port);
}

}  // namespace talvex::dataplane::detail
