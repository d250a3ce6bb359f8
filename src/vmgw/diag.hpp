// Diag: a snapshot of the gateway's counters, the per-VM byte sums and the forward-layer state,
// and the two texts made from it: the long one that the diagnostic line and the probe's detail
// carry, and the short one of the VM status rows. A plain value; the gateway fills it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vmgw/stat.hpp"

namespace talvex::vmgw {

struct Diag {
  std::int64_t pkts = 0;
  std::int64_t vmOut = 0;
  std::int64_t tcpRedirect = 0;
  std::int64_t tcpReply = 0;
  std::int64_t dnsQuery = 0;
  std::int64_t dnsReply = 0;
  std::int64_t dnsFail = 0;
  std::int64_t tcpAccepted = 0;
  std::int64_t tcpNatMiss = 0;
  std::int64_t upstreamOK = 0;
  std::int64_t upstreamFail = 0;
  std::int64_t udpDropped = 0;
  std::int64_t vmUp = 0;    // the sum of UpBytes over Stats
  std::int64_t vmDown = 0;  // the sum of DownBytes over Stats
  std::int64_t nodeUp = 0;
  std::int64_t nodeDown = 0;
  std::int64_t dnsRecv = 0;
  std::int64_t redirOK = 0;
  std::int64_t redirFail = 0;
  std::int64_t replyOK = 0;
  std::int64_t replyFail = 0;
  std::int64_t lastIfIdx = 0;
  std::int64_t lastDir = 0;
  std::uint32_t ifIdx = 0;
  std::int64_t fwdIn = 0;
  std::int64_t fwdOut = 0;
  std::int64_t fwdDrop = 0;
  std::int64_t tcpNoNode = 0;
  bool fwdOK = false;
  std::string fwdOpenInfo;
  std::string fwdState;

  // "回注=NETWORK/inbound(IfIdx=…) 收包=… … 经节点字节↑=… ↓=…", thirty values.
  std::string String() const;
  // "FWD入 … / TCP重定向 … / … / 经节点↑… ↓…".
  std::string Summary() const;
};

// The counters of a `diagCounters`-shaped record (the 25 atomics under their own names), each
// read on its own.
template <class Counters>
void copyCounters(Diag& d, const Counters& c) {
  d.pkts = c.pkts.load();
  d.vmOut = c.vmOut.load();
  d.tcpRedirect = c.tcpRedirect.load();
  d.tcpReply = c.tcpReply.load();
  d.dnsQuery = c.dnsQuery.load();
  d.dnsReply = c.dnsReply.load();
  d.dnsFail = c.dnsFail.load();
  d.tcpAccepted = c.tcpAccepted.load();
  d.tcpNatMiss = c.tcpNatMiss.load();
  d.upstreamOK = c.upstreamOK.load();
  d.upstreamFail = c.upstreamFail.load();
  d.udpDropped = c.udpDropped.load();
  d.nodeUp = c.nodeUp.load();
  d.nodeDown = c.nodeDown.load();
  d.dnsRecv = c.dnsRecv.load();
  d.redirOK = c.redirOK.load();
  d.redirFail = c.redirFail.load();
  d.replyOK = c.replyOK.load();
  d.replyFail = c.replyFail.load();
  d.lastIfIdx = c.lastIfIdx.load();
  d.lastDir = c.lastDir.load();
  d.fwdIn = c.fwdIn.load();
  d.fwdOut = c.fwdOut.load();
  d.fwdDrop = c.fwdDrop.load();
  d.tcpNoNode = c.tcpNoNode.load();
}

// Sets vmUp and vmDown to the sums over a copy of Stats.
void sumStats(Diag& d, const std::map<std::string, Stat>& stats);

// n ≥ 1 MiB: "%.1fM"; n ≥ 1 KiB: "%.1fK"; else "%dB" (negative values included).
std::string humanBytes(std::int64_t n);

}  // namespace talvex::vmgw
