// The bypass test at the edges of every range it lets go direct.
#include "dataplane/sockaddr.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <asio/ip/address.hpp>
#include <gtest/gtest.h>

namespace talvex::dataplane {
namespace {

// The address's bytes in network order: 4 for IPv4, 16 for IPv6 (as the driver reports them).
std::vector<std::byte> ipBytes(const std::string& text) {
  const asio::ip::address address = asio::ip::make_address(text);
  std::vector<std::byte> out;
  if (address.is_v4()) {
    for (unsigned char b : address.to_v4().to_bytes()) out.push_back(static_cast<std::byte>(b));
  } else {
    for (unsigned char b : address.to_v6().to_bytes()) out.push_back(static_cast<std::byte>(b));
  }
  return out;
}

struct BypassCase {
  const char* address;
  int port;
  bool want;
};

const BypassCase kCases[] = {
    {"8.8.8.8", 53, true},  // DNS goes direct whatever the address
    {"2001:4860:4860::8888", 53, true},
    {"8.8.8.8", 443, false},
    {"2001:4860:4860::8888", 443, false},
    {"127.0.0.1", 80, true},
    {"127.255.255.255", 80, true},
    {"::1", 80, true},
    {"10.0.0.0", 80, true},
    {"10.255.255.255", 80, true},
    {"11.0.0.0", 80, false},
    {"172.15.255.255", 80, false},
    {"172.16.0.0", 80, true},
    {"172.31.255.255", 80, true},  // last of 172.16.0.0/12
    {"172.32.0.0", 80, false},     // first after it
    {"192.168.0.1", 80, true},
    {"192.169.0.1", 80, false},
    {"100.64.0.1", 80, false},  // shared address space (carrier NAT) is not private
    {"100.127.255.254", 80, false},
    {"169.254.1.1", 80, true},
    {"169.255.0.0", 80, false},
    {"224.0.0.251", 80, true},
    {"239.255.255.255", 80, true},
    {"240.0.0.1", 80, false},
    {"0.0.0.0", 80, true},
    {"0.0.0.1", 80, false},
    {"::", 80, true},
    {"fc00::1", 80, true},
    {"fdff:ffff::1", 80, true},
    {"fe00::1", 80, false},
    {"fe80::", 80, true},  // first of fe80::/10
    {"febf:ffff::1", 80, true},
    {"fec0::1", 80, false},
    {"ff02::fb", 80, true},
    {"ff0e::1", 80, true},
    {"::ffff:192.168.1.1", 80, true},  // IPv4-mapped: judged as its IPv4 address
    {"::ffff:8.8.8.8", 80, false},
    {"2001:db8::1", 80, false},
};

TEST(ShouldBypassTarget, GoesDirectExactlyForLocalRangesAndDns) {
  for (const BypassCase& c : kCases) {
    EXPECT_EQ(shouldBypassTarget(ipBytes(c.address), c.port), c.want) << c.address << " port " << c.port;
  }
}

TEST(ShouldBypassTarget, WithoutAnAddressOnlyDnsGoesDirect) {
  EXPECT_TRUE(shouldBypassTarget({}, 53));
  EXPECT_FALSE(shouldBypassTarget({}, 443));
  const std::vector<std::byte> odd(5, std::byte{0});
  EXPECT_FALSE(shouldBypassTarget(odd, 443)) << "an address of another length is no address";
}

}  // namespace
}  // namespace talvex::dataplane
