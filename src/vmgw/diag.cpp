// The counters' long and short texts.
#include "vmgw/diag.hpp"

#include "contracts/format.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {

// Passes thirty values in the exact order kDiagLongFormat expects, so reordering one means
// changing the format too. fwdOK chooses between the enabled and disabled texts.
std::string Diag::String() const {
  return contracts::Format(kDiagLongFormat, ifIdx, pkts, lastIfIdx, lastDir, fwdOK ? kDiagFwdEnabled : kDiagFwdDisabled,
                           fwdState, fwdIn, fwdOut, fwdDrop, vmOut, tcpRedirect, redirOK, redirFail, tcpNoNode,
                           tcpReply, replyOK, replyFail, tcpAccepted, tcpNatMiss, dnsQuery, dnsRecv, dnsReply, dnsFail,
                           upstreamOK, upstreamFail, udpDropped, vmUp, vmDown, nodeUp, nodeDown);
}

// Passes nine values to kDiagShortFormat. Only the node byte counts go through humanBytes.
std::string Diag::Summary() const {
  return contracts::Format(kDiagShortFormat, fwdIn, tcpRedirect, tcpAccepted, upstreamOK, upstreamFail, dnsReply,
                           tcpNoNode, humanBytes(nodeUp), humanBytes(nodeDown));
}

void sumStats(Diag& d, const std::map<std::string, Stat>& stats) {
  // Zeroing first means repeated calls do not accumulate. An empty map gives 0 and 0.
  d.vmUp = 0;
  d.vmDown = 0;
  for (const auto& [ip, stat] : stats) {
    d.vmUp += stat.UpBytes;
    d.vmDown += stat.DownBytes;
  }
}

// 1536 gives "1.5K", 1048576 gives "1.0M", and 1023 stays "1023B".
std::string humanBytes(std::int64_t n) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = 1024 * 1024;
  if (n >= kMiB) return contracts::Format("%.1fM", static_cast<double>(n) / static_cast<double>(kMiB));
  if (n >= kKiB) return contracts::Format("%.1fK", static_cast<double>(n) / static_cast<double>(kKiB));
  return contracts::Format("%dB", n);
}

}  // namespace talvex::vmgw
