// SOCKS5 client handshake: each exchange is one named step awaited in order.
#include "dataplane/dialer/socks5_client.hpp"

#include <array>
#include <span>
#include <utility>

#include "contracts/format.hpp"
#include "contracts/net/byte_stream_io.hpp"
#include "contracts/net/socks_address.hpp"
#include "dataplane/dialer/errors.hpp"

namespace talvex::dataplane {
namespace {

using contracts::ByteStream;
using contracts::Error;
using contracts::IoResult;
using contracts::Result;
using contracts::Status;

constexpr std::byte kSocksVersion{0x05};
constexpr std::byte kMethodNoAuth{0x00};
constexpr std::byte kMethodUserPassword{0x02};
constexpr std::byte kMethodNoneAcceptable{0xFF};
constexpr std::byte kUserPasswordVersion{0x01};  // RFC 1929 sub-negotiation version
constexpr std::byte kCommandConnect{0x01};
constexpr std::byte kReserved{0x00};
constexpr std::byte kReplySucceeded{0x00};
constexpr std::size_t kMaxCredentialLength = 255;
constexpr std::size_t kReplyPortLength = 2;

// An error with no cause, carrying only its fixed text and its code.
Error fixed(std::string_view text, int code) { return Error(std::string(text), code); }

// A step's text around the transport's error, which stays the cause.
Error wrapped(std::string_view format, const Error& cause, int code) {
  // The step's text is formatted with the transport's error through "%w", and that error is also
  // passed as the cause, so a caller can still test its kind, such as end of stream or time-out.
  return Error(contracts::Format(format, cause), cause, code);
}

// One write of VER, NMETHODS and the method list: with credentials the greeting is 05 02 00 02,
// without them 05 01 00.
asio::awaitable<Status> sendGreeting(ByteStream& stream, bool offer_password) {
  const std::array<std::byte, 3> no_auth_only = {kSocksVersion, std::byte{1}, kMethodNoAuth};
  const std::array<std::byte, 4> both = {kSocksVersion, std::byte{2}, kMethodNoAuth, kMethodUserPassword};
  std::span<const std::byte> greeting = offer_password ? std::span<const std::byte>(both) : no_auth_only;
  IoResult sent = co_await stream.Write(greeting);
  if (!sent.ok()) {
    co_return wrapped(kSocksGreetingSendFailed, *sent.error, kSocksGreetingNotSent);
  }
  co_return Status{};
}

// The method the node chose.
asio::awaitable<Result<std::byte>> readMethodChoice(ByteStream& stream) {
  // Exactly two bytes are read. A wrong version or the "none acceptable" byte fails with
  // kSocksNoAcceptableMethod; any other method byte is handed back unchecked.
  std::array<std::byte, 2> reply{};  // VER, METHOD
  IoResult got = co_await contracts::ReadExactly(stream, reply);
  if (!got.ok()) {
    co_return wrapped(kSocksGreetingNoReply, *got.error, kSocksGreetingNotAnswered);
  }
  if (reply[0] != kSocksVersion || reply[1] == kMethodNoneAcceptable) {
    co_return fixed(kSocksMethodUnsupported, kSocksNoAcceptableMethod);
  }
  co_return reply[1];
}

// Writes one length byte and then the raw characters. sendCredentials checks the 255 limit before
// calling, since the length must fit in that single byte.
void appendField(std::vector<std::byte>& out, std::string_view field) {
  out.push_back(static_cast<std::byte>(field.size()));
  for (char c : field) {
    out.push_back(static_cast<std::byte>(c));
  }
}

asio::awaitable<Status> sendCredentials(ByteStream& stream, std::string_view user, std::string_view password) {
  if (user.size() > kMaxCredentialLength || password.size() > kMaxCredentialLength) {
    co_return fixed(kSocksCredentialsTooLong, kSocksCredentialsOverLimit);
  }
  // VER 01, ULEN, UNAME, PLEN, PASSWD
  std::vector<std::byte> request;
  // Three fixed bytes: the version and the two length bytes. For user "ab" and password "xyz" the
  // request is 8 bytes: 01 02 a b 03 x y z.
  request.reserve(3 + user.size() + password.size());
  request.push_back(kUserPasswordVersion);
  appendField(request, user);
  appendField(request, password);
  IoResult sent = co_await stream.Write(request);
  if (!sent.ok()) {
    co_return wrapped(kSocksAuthSendFailed, *sent.error, kSocksAuthNotSent);
  }
  co_return Status{};
}

asio::awaitable<Status> readAuthReply(ByteStream& stream) {
  std::array<std::byte, 2> reply{};  // VER (not checked: servers differ in what they echo), STATUS
  IoResult got = co_await contracts::ReadExactly(stream, reply);
  if (!got.ok()) {
    co_return wrapped(kSocksAuthNoReply, *got.error, kSocksAuthNotAnswered);
  }
  // Only STATUS decides: any non-zero value is a refusal with code kSocksAuthRejected, distinct
  // from a transport failure.
  if (reply[1] != std::byte{0x00}) {
    co_return fixed(kSocksAuthFailed, kSocksAuthRejected);
  }
  co_return Status{};
}

// How many bytes of bound address and port follow an ATYP; a name's length comes off the stream.
asio::awaitable<Result<std::size_t>> readBoundAddressLength(ByteStream& stream, std::byte address_type) {
  // The fixed forms need no further read: IPv4 is 4 + 2 = 6 bytes and IPv6 is 16 + 2 = 18. An
  // unknown ATYP fails before anything more is read from the stream.
  if (address_type == contracts::kSocksAddressIPv4) {
    co_return std::size_t{4 + kReplyPortLength};
  }
  if (address_type == contracts::kSocksAddressIPv6) {
    co_return std::size_t{16 + kReplyPortLength};
  }
  if (address_type != contracts::kSocksAddressName) {
    co_return fixed(kSocksReplyAddressTypeInvalid, kSocksReplyAddressTypeUnknown);
  }
  std::array<std::byte, 1> length{};
  IoResult got = co_await contracts::ReadExactly(stream, length);
  if (!got.ok()) {
    co_return wrapped(kSocksReplyReadFailed, *got.error, kSocksReplyCutShort);
  }
  // For a name, the length byte counts only the name. A length of 11 gives 13 bytes still to read.
  co_return std::to_integer<std::size_t>(length[0]) + kReplyPortLength;
}

asio::awaitable<Status> skipBoundAddress(ByteStream& stream, std::byte address_type) {
  Result<std::size_t> length = co_await readBoundAddressLength(stream, address_type);
  if (!length) {
    co_return std::move(length).error();
  }
  // Sized for the longest case, a 255-byte name plus its port (257 bytes). The largest length
  // readBoundAddressLength can return therefore always fits first(*length).
  std::array<std::byte, 255 + kReplyPortLength> rest{};
  IoResult got = co_await contracts::ReadExactly(stream, std::span(rest).first(*length));
  if (!got.ok()) {
    co_return wrapped(kSocksReplyReadFailed, *got.error, kSocksReplyCutShort);
  }
  co_return Status{};
}

}  // namespace

asio::awaitable<Status> socksNegotiate(ByteStream& stream, std::string user, std::string password) {
  // Either field being non-empty is enough to offer user name and password.
  const bool offer_password = !user.empty() || !password.empty();
  Status greeted = co_await sendGreeting(stream, offer_password);
  if (!greeted) {
    co_return greeted;
  }
  Result<std::byte> method = co_await readMethodChoice(stream);
  if (!method) {
    co_return std::move(method).error();
  }
  // Any choice but user name and password, even one that was not offered, counts as "none".
  if (*method != kMethodUserPassword) {
    co_return Status{};
  }
  Status sent = co_await sendCredentials(stream, user, password);
  if (!sent) {
    co_return sent;
  }
  // Once the credentials are written, the result of the whole negotiation is the node's
  // authentication verdict.
  co_return co_await readAuthReply(stream);
}

Result<std::vector<std::byte>> encodeSOCKS5Connect(std::string_view host, int port) {
  Result<std::vector<std::byte>> address = contracts::EncodeSocksAddress(host, port);
  if (!address) {
    // An address that cannot be encoded is returned unchanged, with EncodeSocksAddress's own text.
    return address;
  }
  // VER, CMD, RSV, then ATYP, address and port.
  std::vector<std::byte> request = {kSocksVersion, kCommandConnect, kReserved};
  // The three head bytes are followed directly by ATYP, the address and the port, so an IPv4
  // target gives a 10-byte request.
  request.insert(request.end(), address->begin(), address->end());
  return request;
}

asio::awaitable<Status> readSOCKS5Reply(ByteStream& stream) {
  std::array<std::byte, 4> head{};  // VER, REP, RSV, ATYP
  IoResult got = co_await contracts::ReadExactly(stream, head);
  if (!got.ok()) {
    co_return wrapped(kSocksConnectNoReply, *got.error, kSocksConnectNotAnswered);
  }
  // A wrong version is also reported as a refusal showing the REP byte. For example, REP 05 reads
  // "节点拒绝连接(05)", with 5 as the error's detail.
  if (head[0] != kSocksVersion || head[1] != kReplySucceeded) {
    const unsigned reply = std::to_integer<unsigned>(head[1]);
    co_return Error(contracts::Format(kSocksConnectRefusedFormat, reply), kSocksConnectRefused,
                    static_cast<int>(reply));
  }
  // The bound address is read fully and discarded, so the next byte on the stream is the target's
  // own data.
  co_return co_await skipBoundAddress(stream, head[3]);
}

}  // namespace talvex::dataplane
