#include "platform/network_interfaces.hpp"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>

namespace talvex::platform {
namespace {

TEST(PosixNetworkInterfaces, ListsLoopbackWithItsAddress) {
  const contracts::Result<std::vector<NetworkInterface>> interfaces = ListNetworkInterfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.error().message();
  const auto loopback = std::find_if(interfaces->begin(), interfaces->end(),
                                     [](const NetworkInterface& entry) { return entry.friendlyName == "lo"; });
  ASSERT_NE(loopback, interfaces->end());
  EXPECT_EQ(loopback->index, if_nametoindex("lo"));
  EXPECT_NE(std::find(loopback->ipv4.begin(), loopback->ipv4.end(), "127.0.0.1"), loopback->ipv4.end());
  // Each name must occur exactly once, so all of an interface's addresses belong to a single
  // entry.
  for (const NetworkInterface& entry : *interfaces) {
    EXPECT_EQ(std::count_if(interfaces->begin(), interfaces->end(),
                            [&entry](const NetworkInterface& other) { return other.friendlyName == entry.friendlyName; }),
              1)
        << entry.friendlyName;
  }
}

TEST(PosixNetworkInterfaces, ArpNeverAnswers) {
  EXPECT_EQ(ArpLookup("127.0.0.1"), std::nullopt);
  EXPECT_EQ(ArpLookup("not an address"), std::nullopt);
}

}  // namespace
}  // namespace talvex::platform
