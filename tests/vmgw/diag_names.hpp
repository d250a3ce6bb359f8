// The gateway's counters by name, so that a test can say which ones a case moves and check that the
// others stayed at 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vmgw/gateway.hpp"

namespace talvex::vmgw::testing {

inline const std::vector<std::pair<std::string, std::atomic<std::int64_t> diagCounters::*>>& diagFields() {
  static const std::vector<std::pair<std::string, std::atomic<std::int64_t> diagCounters::*>> fields = {
      {"pkts", &diagCounters::pkts},           {"vmOut", &diagCounters::vmOut},
      {"tcpRedirect", &diagCounters::tcpRedirect}, {"tcpReply", &diagCounters::tcpReply},
      {"dnsQuery", &diagCounters::dnsQuery},   {"dnsReply", &diagCounters::dnsReply},
      {"dnsFail", &diagCounters::dnsFail},     {"tcpAccepted", &diagCounters::tcpAccepted},
      {"tcpNatMiss", &diagCounters::tcpNatMiss}, {"upstreamOK", &diagCounters::upstreamOK},
      {"upstreamFail", &diagCounters::upstreamFail}, {"udpDropped", &diagCounters::udpDropped},
      {"nodeUp", &diagCounters::nodeUp},       {"nodeDown", &diagCounters::nodeDown},
      {"dnsRecv", &diagCounters::dnsRecv},     {"redirOK", &diagCounters::redirOK},
      {"redirFail", &diagCounters::redirFail}, {"replyOK", &diagCounters::replyOK},
      {"replyFail", &diagCounters::replyFail}, {"lastIfIdx", &diagCounters::lastIfIdx},
      {"lastDir", &diagCounters::lastDir},     {"fwdIn", &diagCounters::fwdIn},
      {"fwdOut", &diagCounters::fwdOut},       {"fwdDrop", &diagCounters::fwdDrop},
      {"tcpNoNode", &diagCounters::tcpNoNode},
  };
  return fields;
}

using Counts = std::map<std::string, std::int64_t>;

// Every counter equals its value in `expected`, or 0 when it is not named there.
inline void expectCounters(const diagCounters& diag, const Counts& expected) {
  for (const auto& [name, field] : diagFields()) {
    const auto it = expected.find(name);
    EXPECT_EQ((diag.*field).load(), it == expected.end() ? 0 : it->second) << "counter " << name;
  }
}

}  // namespace talvex::vmgw::testing
