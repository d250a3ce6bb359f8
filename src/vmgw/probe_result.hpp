// ProbeResult: what the readiness probe found, and the pieces of the probe that need no gateway:
// the verdict texts of its checks, the answer check of its DNS exchange and the traffic verdicts
// drawn from a Diag, which are computed afresh on every call while the checks themselves are
// reused for 20 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "contracts/error.hpp"
#include "contracts/result.hpp"
#include "vmgw/diag.hpp"
#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {

inline constexpr std::chrono::seconds kProbeReuse{20};
inline constexpr std::chrono::seconds kProbeDNSTimeout{4};
inline constexpr int kProbePort = 443;

struct ProbeResult {
  bool Ready = false;          // TrafficCheck and GatewayReady
  bool DNSCheck = false;       // the gateway's DNS listener answered with an A record
  bool UpstreamCheck = false;  // a connection through the first route's node succeeded
  bool TrafficCheck = false;   // real guest traffic was seen
  bool GatewayReady = false;   // DNSCheck and UpstreamCheck
  bool Forwarding = false;     // GatewayReady, and guest traffic entered the gateway
  std::string Detail;
  std::string Summary;
  std::chrono::system_clock::time_point At{};  // when the probe began
};

// A stopped gateway's answer: every flag false, Detail "网关未运行", no Summary.
ProbeResult notRunningProbe(std::chrono::system_clock::time_point at);

// The check texts of Detail.
std::string probeDNSFailedDetail(const contracts::Error& error);       // "DNS 中继探测失败：" + error
std::string probeUpstreamFailedDetail(const contracts::Error& error);  // "上游贯通失败：" + error
std::string probeOKDetail(const IPv4& address);                        // "DNS 解析 + 节点贯通成功（a.b.c.d:443）"

// The probe query's ID: the low 16 bits of the Unix time in nanoseconds.
std::uint16_t probeQueryID(std::chrono::system_clock::time_point now);
// The probe's answer: "DNS 响应 ID 不匹配" unless it carries `id`, then its first A record, or
// "DNS 响应不含 A 记录".
contracts::Result<IPv4> probeAnswerAddress(std::uint16_t id, std::span<const std::uint8_t> answer);

// The traffic verdicts and counter texts over the checks' result: GatewayReady, TrafficCheck
// (dnsReply and bytes through a node), Forwarding, Ready; Detail gets "；打点：" and the long text,
// the advice without guest traffic after it, and the planned-IP advice in front when guests'
// packets reach the gateway but are all dropped; Summary is the short text.
ProbeResult withTraffic(ProbeResult result, const Diag& diag);

}  // namespace talvex::vmgw
