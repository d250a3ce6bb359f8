// One node test: attempts over the egress targets with a single retry, and the reason of a failure.
#include "probe/prober.hpp"

#include <exception>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "contracts/format.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "dataplane/dialer/errors.hpp"
#include "platform/tls/tls_client.hpp"
#include "probe/detail/socks_handshake.hpp"
#include "probe/endpoint.hpp"
#include "probe/errors.hpp"
#include "probe/grade.hpp"
#include "region/lookup_host.hpp"
#include "ssproxy/conn.hpp"
#include "ssproxy/method.hpp"

namespace talvex::probe {
namespace {

using contracts::Error;
using contracts::NodeRecord;
using contracts::Result;
using contracts::Status;
using platform::TlsClient;
using Stream = Prober::Environment::Stream;
using SteadyTime = std::chrono::steady_clock::time_point;

// Only the test's first time-out gets a second attempt.
constexpr std::string_view kTimeoutWord = "超时";

Error fixed(std::string_view text) { return Error(std::string(text)); }

std::int64_t millisecondsSince(SteadyTime start, SteadyTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
}

// A time-out of the network, or any error whose text says so.
bool isTimeout(const Error& error) {
  // The text check also matches errors built in this test, since kConnectTimedOut and
  // kConnectReplyTimedOut both contain kTimeoutWord.
  return error.has(contracts::kStreamTimedOut) || error.message().find(kTimeoutWord) != std::string::npos;
}

bool isShadowsocks(const NodeRecord& node) { return contracts::IsShadowsocksProtocol(node.Protocol, node.Method); }

// Joins the per-attempt failures with kReasonSeparator; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += kReasonSeparator;
    out += part;
  }
  return out;
}

std::string reasonOf(const Detail& detail, bool connect_timed_out, const std::vector<std::string>& failures) {
  // Names the first stage no attempt passed: no connection gives kConnectTimedOut if any dial
  // timed out, else kPortUnreachable; a connection without a handshake lists the attempt failures
  // after kHandshakeFailedPrefix.
  if (!detail.PortOK) return std::string(connect_timed_out ? kConnectTimedOut : kPortUnreachable);
  if (!detail.HandshakeOK) return std::string(kHandshakeFailedPrefix) + joined(failures);
  return std::string(kEgressFailedPrefix) + joined(failures);
}

asio::awaitable<Result<Stream>> dialTcp(std::string host, std::uint16_t port, contracts::ByteStream::Deadline deadline) {
  Result<std::unique_ptr<contracts::TcpStream>> dialed =
      co_await contracts::DialTcp(co_await asio::this_coro::executor, host, port, deadline);
  if (!dialed) co_return std::move(dialed).error();
  co_return Stream(std::move(*dialed));
}

// Gives the failing Tls function the same awaitable type as a real handshake.
asio::awaitable<Status> failTls(Error error) { co_return error; }

Prober::Environment systemEnvironment(const ProbeSettings& settings) {
  Prober::Environment environment;
  environment.Dial = dialTcp;
  Result<std::unique_ptr<TlsClient>> client = platform::NewTlsClient(settings.CAFile);
  if (client) {
    std::shared_ptr<TlsClient> shared = std::move(*client);
    // The handshake's frame refers to the client, which this closure (held by the prober) keeps.
    environment.Tls = [shared](contracts::ByteStream& stream, std::string server_name) {
      return shared->Handshake(stream, std::move(server_name));
    };
  } else {
    // When the TLS client cannot be built, every egress check reports that same error.
    environment.Tls = [error = client.error()](contracts::ByteStream&, std::string) { return failTls(error); };
  }
  environment.Region = [](std::string host) { return region::LookupHost(std::move(host)); };
  environment.Clock = [] { return std::chrono::steady_clock::now(); };
  environment.Now = contracts::Now;
  return environment;
}

}  // namespace

// One connect and handshake towards one target.
struct Prober::Attempt {
  std::int64_t dialMs = 0;
  std::int64_t handshakeMs = 0;
  bool connected = false;
  bool connectTimedOut = false;
  Stream stream;                          // the handshaken stream, when the handshake succeeded
  std::optional<contracts::Error> error;  // why not, otherwise
};

// settings is copied into both arguments, so the order in which they are evaluated does not
// matter.
Prober::Prober(ProbeSettings settings) : Prober(settings, systemEnvironment(settings)) {}

Prober::Prober(ProbeSettings settings, Environment environment)
    : settings_(std::move(settings)), environment_(std::move(environment)) {}

asio::awaitable<std::optional<NodeTest>> Prober::TestNode(JobContext& job, NodeRecord node) const {
  using asio::experimental::awaitable_operators::operator||;
  // A job already cancelled tests nothing; the node stays as the caller has it.
  if (job.Cancelled()) co_return std::nullopt;
  // Whichever ends first wins; the other is cancelled and its result dropped.
  std::variant<Finished, std::monostate> raced = co_await (finishTest(job, std::move(node)) || job.WaitCancelled());
  // Index 1 means WaitCancelled finished first: the test was cut short and yields none, like a
  // cancel before the start.
  if (raced.index() != 0) co_return std::nullopt;
  Finished& finished = std::get<0>(raced);
  // An exception inside the test reaches the caller only here, after the race has ended.
  if (finished.failure) std::rethrow_exception(finished.failure);
  co_return std::move(finished.test);
}

// The race of || only ends at the first branch that completes without an exception, so a test
// that throws would wait for the cancel; its failure travels out as a value instead.
asio::awaitable<Prober::Finished> Prober::finishTest(JobContext& job, NodeRecord node) const {
  Finished finished;
  try {
    finished.test = co_await testNodeWhole(job, std::move(node));
  } catch (...) {
    // The exception is stored, so this branch still completes normally and can win the race.
    finished.failure = std::current_exception();
  }
  co_return finished;
}

asio::awaitable<NodeTest> Prober::testNodeWhole(JobContext& job, NodeRecord node) const {
  NodeTest test;
  test.Node = std::move(node);
  // The region is looked up before the probe, from the host as the node stores it.
  test.Node.Region = co_await environment_.Region(test.Node.Host);
  test.Outcome = co_await Probe(job, test.Node);
  test.Node.LastHealth = Grade(test.Outcome);
  // A test without any connection keeps the node's earlier latency rather than clearing it.
  if (test.Outcome.LatencyMs) test.Node.LastLatencyMs = test.Outcome.LatencyMs;
  test.Node.LastCheckedAt = test.Outcome.AttemptAt;
  co_return test;
}

asio::awaitable<Detail> Prober::Probe(JobContext& job, const NodeRecord& node) const {
  Detail detail;
  detail.ID = node.ID;
  detail.Endpoint = Endpoint(node);
  // Stamped before the method check, so a node with an unknown Shadowsocks method is graded as
  // tested and failed, not as untested.
  detail.AttemptAt = environment_.Now();
  if (isShadowsocks(node)) {
    Result<ssproxy::MethodSpec> method = ssproxy::LookupMethod(node.Method);
    if (!method) {
      detail.Reason = std::string(kMethodUnsupportedPrefix) + method.error().message();
      co_return detail;
    }
  }

  std::vector<std::string> failures;
  // retried is shared by all targets: with three targets, a time-out on the first retries that
  // same target once, and any later time-out is recorded and the loop moves on.
  bool retried = false;
  bool connect_timed_out = false;
  for (const EgressTarget& target : settings_.Targets) {
    bool next_target = false;
    while (!next_target) {
      Attempt attempt = co_await dialAndHandshake(job, node, target);
      detail.DialMs += attempt.dialMs;
      detail.HandshakeMs += attempt.handshakeMs;
      if (attempt.connected) {
        detail.PortOK = true;
        const auto latency = static_cast<std::int32_t>(attempt.dialMs);
        // LatencyMs keeps the fastest connect: dials of 120 ms and then 90 ms leave 90.
        if (!detail.LatencyMs || latency < *detail.LatencyMs) detail.LatencyMs = latency;
      } else if (attempt.connectTimedOut) {
        connect_timed_out = true;
      }
      const bool handshaken = attempt.stream != nullptr;
      // A handshaken stream has no attempt error; failure then takes the egress error below, since
      // a successful egress returns first.
      Error failure = handshaken ? Error("") : *attempt.error;
      if (handshaken) {
        detail.HandshakeOK = true;
        Status egress = co_await tlsEgress(job, std::move(attempt.stream), target, detail);
        if (egress) {
          detail.EgressOK = true;
          detail.EgressTarget = contracts::Format(kEgressTargetFormat, target.Host, target.Port, target.TlsName);
          co_return detail;
        }
        failure = egress.error();
      }
      // A timed-out attempt repeats the same target without recording a failure, so a retry that
      // succeeds leaves no trace in Reason.
      if (isTimeout(failure) && !retried) {
        retried = true;
        continue;
      }
      failures.push_back(contracts::Format(kAttemptFailureFormat, target.Host, target.Port, failure));
      // The node has refused the credentials: every other target would get the same answer.
      if (!handshaken && failure.has(dataplane::kSocksAuthRejected)) {
        detail.Reason = reasonOf(detail, connect_timed_out, failures);
        co_return detail;
      }
      next_target = true;
    }
  }
  // No target passed egress; with no targets at all nothing was dialed, so Reason is
  // kPortUnreachable.
  detail.Reason = reasonOf(detail, connect_timed_out, failures);
  co_return detail;
}

asio::awaitable<Prober::Attempt> Prober::dialAndHandshake(JobContext& job, const NodeRecord& node,
                                                          const EgressTarget& target) const {
  Attempt attempt;
  const SteadyTime dial_start = environment_.Clock();
  // Each dial gets kConnectLimit from now, cut to the job's deadline when that comes first.
  const contracts::ByteStream::Deadline dial_deadline = limitFromNow(job, kConnectLimit);
  Result<Stream> dialed = Error(std::string(kConnectFailed));
  // A port outside 1 to 65535 is never dialed and fails as kConnectFailed.
  if (node.Port > 0 && node.Port <= 0xFFFF) {
    dialed = co_await environment_.Dial(node.Host, static_cast<std::uint16_t>(node.Port), dial_deadline);
  }
  const SteadyTime dialed_at = environment_.Clock();
  attempt.dialMs = millisecondsSince(dial_start, dialed_at);
  if (!dialed) {
    // A dial counts as timed out when its error says so, or when the clock has reached its
    // deadline even if the error reads otherwise.
    attempt.connectTimedOut = isTimeout(dialed.error()) || dialed_at >= *dial_deadline;
    // The dial's own error is dropped; failures show only the fixed connect texts.
    attempt.error = fixed(attempt.connectTimedOut ? kConnectTimedOut : kConnectFailed);
    co_return attempt;
  }
  attempt.connected = true;

  Stream stream = std::move(*dialed);
  // A deadline of the job's own replaces the handshake's limit, later or not.
  stream->SetDeadline(job.deadline() ? job.deadline() : dialed_at + kHandshakeLimit);
  Result<Stream> shaken = co_await handshake(job, std::move(stream), node, target);
  attempt.handshakeMs = millisecondsSince(dialed_at, environment_.Clock());
  if (!shaken) {
    attempt.error = std::move(shaken).error();
    co_return attempt;
  }
  attempt.stream = std::move(*shaken);
  // The handshake's deadline is lifted; tlsEgress sets its own limit before using the stream.
  attempt.stream->SetDeadline(std::nullopt);
  co_return attempt;
}

asio::awaitable<Result<Stream>> Prober::handshake(JobContext& job, Stream stream, const NodeRecord& node,
                                                  const EgressTarget& target) const {
  std::function<bool()> deadline_passed = [this, &job] { return job.DeadlinePassed(environment_.Clock()); };
  if (!isShadowsocks(node)) {
    Status shaken = co_await detail::socksHandshake(*stream, node, target.Host, target.Port, deadline_passed);
    if (!shaken) {
      stream->Close();
      co_return std::move(shaken).error();
    }
    co_return std::move(stream);
  }
  Result<ssproxy::MethodSpec> method = ssproxy::LookupMethod(node.Method);
  Result<std::vector<std::byte>> header = ssproxy::EncodeHostAddress(target.Host, target.Port);
  if (!method || !header) {
    stream->Close();
    // With a valid method the failure can only be the header's, which keeps its own error; an
    // unknown method gives kMethodUnsupported.
    co_return method ? std::move(header).error() : fixed(kMethodUnsupported);
  }
  std::unique_ptr<ssproxy::SSConn> conn = ssproxy::NewConn(std::move(stream), *method, node.Password);
  // The target header travels in the stream's first chunk; the node answers nothing until the
  // target speaks, so nothing is read back here.
  contracts::IoResult sent = co_await conn->Write(*header);
  if (!sent.ok()) {
    conn->Close();
    // As with SOCKS5, the write error itself is dropped for a fixed text, kConnectTimedOut once
    // the job's deadline has passed.
    co_return fixed(deadline_passed() ? kConnectTimedOut : kSsWriteFailed);
  }
  co_return Stream(std::move(conn));
}

asio::awaitable<Status> Prober::tlsEgress(JobContext& job, Stream stream, const EgressTarget& target,
                                          Detail& detail) const {
  const SteadyTime start = environment_.Clock();
  // The TLS limit counts from the start of the egress check and is cut to the job's deadline.
  stream->SetDeadline(limitFromNow(job, kTlsLimit));
  Status verified = co_await environment_.Tls(*stream, target.TlsName);
  // No application data: the handshake alone shows that HTTPS works through the node.
  stream->Close();
  // EgressMs adds up across targets, since each handshaken attempt reaches this check.
  detail.EgressMs += millisecondsSince(start, environment_.Clock());
  co_return verified;
}

contracts::ByteStream::Deadline Prober::limitFromNow(const JobContext& job, std::chrono::milliseconds limit) const {
  const SteadyTime own = environment_.Clock() + limit;
  // Returns the earlier of now plus limit and the job's deadline; with no job deadline, now plus
  // limit.
  if (job.deadline() && *job.deadline() < own) return job.deadline();
  return own;
}

}  // namespace talvex::probe
