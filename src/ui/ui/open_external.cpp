#include "ui/ui/open_external.hpp"

#include <string>

#include "applog/applog.hpp"
#include "contracts/text.hpp"
#include "ui/ui/detail/external_opener.hpp"

namespace talvex::ui {

namespace {

// So that a long refused text does not fill the log.
constexpr std::size_t kLoggedAddressBytes = 200;

ExternalOpener& testOpener() {
  static ExternalOpener opener;
  return opener;
}

bool isHostNameChar(char c) {
  return contracts::IsASCIIDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
}

bool isIpv6Char(char c) {
  return contracts::IsASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool allOf(std::string_view text, bool (*test)(char)) {
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool isPort(std::string_view port) {
  // At most five digits keep value within 99999, so the sum cannot overflow, and "65536" then
  // fails the range test.
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (const char c : port) {
    if (!contracts::IsASCIIDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

// host [":" port], the host a name or "[" IPv6 "]".
bool isAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    // A close below 2 means "[]", an empty IPv6 host.
    if (close == std::string_view::npos || close < 2) return false;
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      hasPort = true;
    }
    if (!allOf(host, isIpv6Char) || host.find(':') == std::string_view::npos) return false;
  } else {
    // The split is at the first colon, so "a:b:c" leaves the port "b:c", which isPort refuses.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      hasPort = true;
    }
    // A name made only of dots and hyphens, such as "..", is refused.
    if (!allOf(host, isHostNameChar) || host.find_first_not_of("-.") == std::string_view::npos) return false;
  }
  return !host.empty() && (!hasPort || isPort(port));
}

std::string_view afterScheme(std::string_view address) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (contracts::HasPrefixFoldASCII(address, scheme)) return address.substr(scheme.size());
  }
  // The result is empty both for any other scheme and for a scheme with nothing after it, and the
  // caller refuses either one.
  return {};
}

}  // namespace

bool isExternalAddress(std::string_view address) {
  if (address.empty() || address.size() > kExternalAddressMaxLength) return false;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes above 0x7F pass here, but the host tests accept only ASCII, so non-ASCII bytes can
    // appear only after the authority.
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return false;
  }
  const std::string_view rest = afterScheme(address);
  if (rest.empty()) return false;
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information ("http://site@elsewhere/") only serves to disguise where a link leads.
  if (authority.find('@') != std::string_view::npos) return false;
  return isAuthority(authority);
}

bool openExternal(std::string_view address) {
  if (!isExternalAddress(address)) {
    // Only the first 200 bytes of a refused address are logged. An address that failed to open has
    // already passed the 2048-byte limit.
    applog::Logf("ui", "open link refused: %q (%d bytes)", address.substr(0, kLoggedAddressBytes),
                 static_cast<std::int64_t>(address.size()));
    return false;
  }
  const ExternalOpener& opener = testOpener();
  const contracts::Status opened = opener ? opener(address) : detail::openWithSystem(address);
  if (!opened.ok()) {
    applog::Logf("ui", "open link failed: %q: %v", address, opened.error());
    return false;
  }
  return true;
}

void SetExternalOpenerForTest(ExternalOpener opener) { testOpener() = std::move(opener); }

}  // namespace talvex::ui
