// The node test's SOCKS5 steps over the relay's, translating their failures.
#include "probe/detail/socks_handshake.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "contracts/format.hpp"
#include "dataplane/errors.hpp"
#include "dataplane/socks5_client.hpp"
#include "probe/errors.hpp"

namespace talvex::probe::detail {
namespace {

using contracts::Error;
using contracts::Status;

Error fixed(std::string_view text) { return Error(std::string(text)); }

// True when `error` is exactly `format` wrapped around its own cause.
bool wraps(const Error& error, std::string_view format) {
  return error.cause() != nullptr && error.message() == contracts::Format(format, *error.cause());
}

// The REP byte of the relay's "节点拒绝连接(%02X)", read back from its two hex digits.
unsigned refusedReply(const Error& error) {
  const std::string& text = error.message();
  const std::size_t open = text.rfind('(');
  unsigned value = 0;
  for (std::size_t i = open + 1; open != std::string::npos && i < text.size() && text[i] != ')'; ++i) {
    const char c = text[i];
    const unsigned digit = c >= 'A' ? static_cast<unsigned>(c - 'A' + 10) : static_cast<unsigned>(c - '0');
    value = value * 16 + digit;
  }
  return value;
}

// Greeting and authentication failures that the relay wraps come back as the transport's own error.
Error negotiationFailure(Error error) {
  if (error.cause() != nullptr) return *error.cause();
  return error;
}

Error replyFailure(const Error& error, bool deadline_passed) {
  if (error.Has(dataplane::kSocksConnectRefused)) {
    return Error(contracts::Format(kProxyRefusedFormat, refusedReply(error)));
  }
  if (error.message() == dataplane::kSocksReplyAddressTypeInvalid) return fixed(kConnectReplyAddressInvalid);
  if (wraps(error, dataplane::kSocksConnectNoReply)) {
    return fixed(deadline_passed ? kConnectReplyTimedOut : kConnectNoReply);
  }
  return fixed(kConnectReplyReadFailed);
}

}  // namespace

asio::awaitable<Status> socksHandshake(contracts::ByteStream& stream, const contracts::NodeRecord& node,
                                       std::string host, std::uint16_t port,
                                       std::function<bool()> job_deadline_passed) {
  Status negotiated = co_await dataplane::socksNegotiate(stream, node.Username, node.Password);
  if (!negotiated) co_return negotiationFailure(std::move(negotiated).error());

  contracts::Result<std::vector<std::byte>> request = dataplane::encodeSOCKS5Connect(host, port);
  if (!request) co_return std::move(request).error();
  contracts::IoResult sent = co_await stream.Write(*request);
  if (!sent.ok()) co_return fixed(job_deadline_passed() ? kConnectTimedOut : kConnectSendFailed);

  Status reply = co_await dataplane::readSOCKS5Reply(stream);
  if (!reply) co_return replyFailure(reply.error(), job_deadline_passed());
  co_return Status{};
}

}  // namespace talvex::probe::detail
