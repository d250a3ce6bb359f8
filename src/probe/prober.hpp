// Prober: tests one node at a time: connect, protocol handshake, then a verified TLS handshake
// through the node with each egress target in turn.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/models.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "probe/probe_detail.hpp"
#include "probe/job_context.hpp"
#include "probe/node_test.hpp"
#include "probe/probe_settings.hpp"

namespace talvex::probe {

// Time limits of one attempt.
inline constexpr std::chrono::milliseconds kConnectLimit{2500};
inline constexpr std::chrono::seconds kHandshakeLimit{3};
inline constexpr std::chrono::seconds kTlsLimit{3};

// Holds the settings and the outside world it reaches through; the test coroutines borrow the
// prober, which must outlive every test it runs. Its operations keep no state, so several tests may
// run at once on one executor.
class Prober {
 public:
  // The outside world of a test. Tests replace these to run without a network; every member must be
  // set. The steady clock measures and limits the attempts, so a replaced Dial must follow it.
  struct Environment {
    using Stream = std::unique_ptr<contracts::ByteStream>;
    // A TCP connection to the node, given up at the deadline (a time-out error: kStreamTimedOut).
    std::function<asio::awaitable<contracts::Result<Stream>>(std::string host, std::uint16_t port,
                                                              contracts::ByteStream::Deadline deadline)>
        Dial;
    // A verified TLS handshake over the stream; see platform::TlsClient::Handshake.
    std::function<asio::awaitable<contracts::Status>(contracts::ByteStream& stream, std::string server_name)> Tls;
    // The region text of a host; "未知地区" when unknown. Cancelled with the test.
    std::function<asio::awaitable<std::string>(std::string host)> Region;
    std::function<std::chrono::steady_clock::time_point()> Clock;
    std::function<contracts::Time()> Now;
  };

  // The real world: TCP, the platform's TLS with the settings' trust, the region database and the
  // system's clocks. When TLS cannot be set up every TLS check fails with that error.
  explicit Prober(ProbeSettings settings);
  Prober(ProbeSettings settings, Environment environment);

  // One node under `job`: the region of its host, then the probe, graded into its health text,
  // latency (kept when none was measured) and check time. None when the job was cancelled before
  // the test ended: a test cut short says nothing about the node, which keeps its previous result.
  asio::awaitable<std::optional<NodeTest>> TestNode(JobContext& job, contracts::NodeRecord node) const;

  // The probe alone: the outcome of testing `node` under `job`, every failure an outcome.
  asio::awaitable<Detail> Probe(JobContext& job, const contracts::NodeRecord& node) const;

  const ProbeSettings& settings() const noexcept { return settings_; }

 private:
  struct Attempt;
  struct Finished {
    std::optional<NodeTest> test;
    std::exception_ptr failure;
  };
  asio::awaitable<Finished> finishTest(JobContext& job, contracts::NodeRecord node) const;
  asio::awaitable<NodeTest> testNodeWhole(JobContext& job, contracts::NodeRecord node) const;
  asio::awaitable<Attempt> dialAndHandshake(JobContext& job, const contracts::NodeRecord& node,
                                            const EgressTarget& target) const;
  asio::awaitable<contracts::Result<Environment::Stream>> handshake(JobContext& job, Environment::Stream stream,
                                                                    const contracts::NodeRecord& node,
                                                                    const EgressTarget& target) const;
  asio::awaitable<contracts::Status> tlsEgress(JobContext& job, Environment::Stream stream, const EgressTarget& target,
                                               Detail& detail) const;
  contracts::ByteStream::Deadline limitFromNow(const JobContext& job, std::chrono::milliseconds limit) const;

  ProbeSettings settings_;
  Environment environment_;
};

}  // namespace talvex::probe
