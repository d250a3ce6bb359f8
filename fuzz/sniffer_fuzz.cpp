// Fuzzes the destination sniffer with arbitrary first flights of a client. The first two bytes are
// the connection's port; the rest are the peeked bytes. Every input must yield a value: a name of
// at most 255 bytes (from TLS) or a valid host and port, never a crash or a read past the input.
// Inputs that open like a TLS record or an HTTP request reach the two readers directly as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dataplane/detail/http_host.hpp"
#include "dataplane/detail/tls_sni.hpp"
#include "dataplane/sniff.hpp"

namespace {

using talvex::dataplane::SniffResult;

void requireSane(const SniffResult& result, int port) {
  if (result.Host.empty()) {
    if (result.Port != port) std::abort();
    return;
  }
  if (result.Port < 1 || result.Port > 65535) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const int port = data[0] << 8 | data[1];
  const std::span<const std::byte> peeked(reinterpret_cast<const std::byte*>(data) + 2, size - 2);

  const SniffResult result = talvex::dataplane::sniffDomain(peeked, port);
  if (talvex::dataplane::isTLSHandshake(peeked)) {
    if (result.Host.size() > 255 || result.Port != port) std::abort();
  } else {
    requireSane(result, port);
  }

  // Past the sniff limit only the readers themselves are exercised.
  if (talvex::dataplane::detail::extractSNI(peeked).size() > 255) std::abort();
  requireSane(talvex::dataplane::detail::extractHTTPHost(peeked, port), port);
  return 0;
}
