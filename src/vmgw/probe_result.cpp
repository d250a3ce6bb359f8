// The readiness probe's verdicts and texts.
#include "vmgw/probe_result.hpp"

#include <string_view>

#include "contracts/format.hpp"
#include "vmgw/dns_message.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {

ProbeResult notRunningProbe(std::chrono::system_clock::time_point at) {
  ProbeResult result;
  result.Detail = std::string(kProbeNotRunning);
  result.At = at;
  return result;
}

std::string probeDNSFailedDetail(const contracts::Error& error) {
  return std::string(kProbeDNSFailedPrefix) + error.message();
}

std::string probeUpstreamFailedDetail(const contracts::Error& error) {
  return std::string(kProbeUpstreamFailedPrefix) + error.message();
}

std::string probeOKDetail(const IPv4& address) {
  return contracts::Format(kProbeOKFormat, ipv4Text(address));
}

std::uint16_t probeQueryID(std::chrono::system_clock::time_point now) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A time of 0x12345 ns gives ID 0x2345.
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(nanos) & 0xFFFF);
}

contracts::Result<IPv4> probeAnswerAddress(std::uint16_t id, std::span<const std::uint8_t> answer) {
  // Answers too short to hold an ID report the same error as a wrong ID.
  if (answer.size() < 2 || dnsID(answer) != id) return contracts::Error(std::string(kProbeDNSIDMismatch));
  const std::optional<IPv4> address = firstARecord(answer);
  if (!address) return contracts::Error(std::string(kProbeNoARecord));
  return *address;
}

ProbeResult withTraffic(ProbeResult result, const Diag& diag) {
  // Computed first because Forwarding and Ready depend on it.
  result.GatewayReady = result.DNSCheck && result.UpstreamCheck;
  // Node up or down counts show bytes moved through some node in either direction.
  result.TrafficCheck = diag.dnsReply > 0 && (diag.nodeUp > 0 || diag.nodeDown > 0);
  result.Forwarding = result.GatewayReady && (diag.tcpRedirect > 0 || diag.tcpAccepted > 0 || diag.dnsReply > 0);
  result.Ready = result.TrafficCheck && result.GatewayReady;
  result.Detail.append(kProbeCountersSeparator).append(diag.String());
  result.Summary = diag.Summary();
  if (!result.TrafficCheck) result.Detail.append(kProbeNoTrafficAdvice);
  // Guests' packets reached the forward layer but none was redirected or answered, and some were
  // dropped or had no node.
  if (result.GatewayReady && diag.fwdIn > 0 && diag.tcpRedirect == 0 && diag.dnsReply == 0 &&
      diag.fwdDrop + diag.tcpNoNode > 0) {
    // Inserted after the counters were appended, so the advice leads the whole Detail.
    result.Detail.insert(0, kProbePlannedIPAdvice);
  }
  return result;
}

}  // namespace talvex::vmgw
