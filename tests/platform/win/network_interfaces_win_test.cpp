// The interface list and the ARP lookup on the running system (Wine in the win64 build).
#include "platform/network_interfaces.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <iphlpapi.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talvex::platform {
namespace {

std::string dotted(DWORD address) {
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// (index, address) of every address the older table lists for an interface that is up.
std::set<std::pair<std::uint32_t, std::string>> addressTable() {
  ULONG size = 0;
  // The first call passes no buffer, so it only writes the needed size into size.
  GetIpAddrTable(nullptr, &size, FALSE);
  std::vector<unsigned char> buffer(size);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  std::set<std::pair<std::uint32_t, std::string>> rows;
  // If the second call fails, the set is empty, and a non-empty listing will then fail the
  // comparison.
  if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return rows;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_IPADDRROW& row = table->table[i];
    MIB_IFROW interfaceRow{};
    interfaceRow.dwIndex = row.dwIndex;
    // A row is dropped only when GetIfEntry succeeds and the state is neither operational nor
    // connected. Rows whose interface cannot be queried are kept.
    if (GetIfEntry(&interfaceRow) == NO_ERROR && interfaceRow.dwOperStatus != IF_OPER_STATUS_OPERATIONAL &&
        interfaceRow.dwOperStatus != IF_OPER_STATUS_CONNECTED) {
      continue;
    }
    rows.emplace(row.dwIndex, dotted(row.dwAddr));
  }
  return rows;
}

// Both sides are reduced to (index, dotted address) pairs, so the comparison ignores order and
// duplicates.
TEST(WinNetworkInterfaces, AgreeWithTheAddressTable) {
  const contracts::Result<std::vector<NetworkInterface>> interfaces = ListNetworkInterfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.error().message();
  std::set<std::pair<std::uint32_t, std::string>> listed;
  bool loopback = false;
  for (const NetworkInterface& entry : *interfaces) {
    for (const std::string& address : entry.ipv4) {
      listed.emplace(entry.index, address);
      loopback = loopback || address == "127.0.0.1";
    }
  }
  // The loopback address must be among the listed addresses even when no other adapter is up.
  EXPECT_TRUE(loopback);
  EXPECT_EQ(listed, addressTable());
}

TEST(WinNetworkInterfaces, ArpOfAnAddressWithoutANeighbourGivesNone) {
  // Inside 127.0.0.0/8: no request leaves the host.
  EXPECT_EQ(ArpLookup("127.0.0.2"), std::nullopt);
  // These inputs are not usable IPv4 addresses: the unspecified address, only three parts, an
  // octet above 255, and an IPv6 literal. Each must give no answer rather than an error.
  EXPECT_EQ(ArpLookup("0.0.0.0"), std::nullopt);
  EXPECT_EQ(ArpLookup("127.0.0"), std::nullopt);
  EXPECT_EQ(ArpLookup("127.0.0.256"), std::nullopt);
  EXPECT_EQ(ArpLookup("fe80::1"), std::nullopt);
}

}  // namespace
}  // namespace talvex::platform
