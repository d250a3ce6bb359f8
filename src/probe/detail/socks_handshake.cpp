// The node test's SOCKS5 steps over the relay's, translating their failures.
#include "probe/detail/socks_handshake.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "contracts/format.hpp"
#include "dataplane/dialer/errors.hpp"
#include "dataplane/dialer/socks5_client.hpp"
#include "probe/errors.hpp"

namespace talvex::probe::detail {
namespace {

using contracts::Error;
using contracts::Status;

// Wraps one of the fixed texts of probe/errors.hpp as an error built from that text alone.
Error fixed(std::string_view text) { return Error(std::string(text)); }

// Greeting and authentication failures that the relay wraps come back as the transport's own error.
Error negotiationFailure(Error error) {
  switch (error.code()) {
    case dataplane::kSocksGreetingNotSent:
    case dataplane::kSocksGreetingNotAnswered:
    case dataplane::kSocksAuthNotSent:
    case dataplane::kSocksAuthNotAnswered:
      // Without a wrapped cause there is no transport error to surface, so the relay's own error
      // is kept.
      if (error.cause() != nullptr) return *error.cause();
      return error;
    default:
      return error;
  }
}

Error replyFailure(const Error& error, bool deadline_passed) {
  switch (error.code()) {
    case dataplane::kSocksConnectRefused:
      // The relay keeps the REP byte in detail(), and the format prints it as two hex digits, so a
      // REP byte of 5 shows as 05.
      return Error(contracts::Format(kProxyRefusedFormat, static_cast<unsigned>(error.detail())));
    case dataplane::kSocksReplyAddressTypeUnknown:
      return fixed(kConnectReplyAddressInvalid);
    case dataplane::kSocksConnectNotAnswered:
      // A missing reply counts as the reply time-out only once the job's own deadline has passed;
      // before that it is the plain no-answer text.
      return fixed(deadline_passed ? kConnectReplyTimedOut : kConnectNoReply);
    default:
      // Every other reply failure becomes the one read-failure text.
      return fixed(kConnectReplyReadFailed);
  }
}

}  // namespace

asio::awaitable<Status> socksHandshake(contracts::ByteStream& stream, const contracts::NodeRecord& node,
                                       std::string host, std::uint16_t port,
                                       std::function<bool()> job_deadline_passed) {
  Status negotiated = co_await dataplane::socksNegotiate(stream, node.Username, node.Password);
  if (!negotiated) co_return negotiationFailure(std::move(negotiated).error());

  contracts::Result<std::vector<std::byte>> request = dataplane::encodeSOCKS5Connect(host, port);
  // An encoding failure returns the relay's error as it is, with none of the test's texts.
  if (!request) co_return std::move(request).error();
  contracts::IoResult sent = co_await stream.Write(*request);
  // The write's own error is dropped; the text only tells a send failure from one after the job's
  // deadline.
  if (!sent.ok()) co_return fixed(job_deadline_passed() ? kConnectTimedOut : kConnectSendFailed);

  Status reply = co_await dataplane::readSOCKS5Reply(stream);
  // The deadline is read when the reply read has ended, not when it began.
  if (!reply) co_return replyFailure(reply.error(), job_deadline_passed());
  co_return Status{};
}

}  // namespace talvex::probe::detail
