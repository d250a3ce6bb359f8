/*
 * Checks network namespace isolation by comparing the inode of /proc/thread-self/ns/net, which
 * identifies the calling thread's namespace, across threads. A thread the test spawns shares the
 * test thread's namespace, while code passed to GuestNamespace::Run sees a different one with its
 * own loopback. A parameterised case creates a TunDiverter for the guest, then reads each link's
 * MTU and index over netlink, reading the guest side from inside Run.
 */
#include "support/netns.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/netlink.hpp"
#include "support/netns_sockets.hpp"
#include "support/tun_diverter.hpp"

namespace talvex::test {
namespace {

using namespace std::chrono_literals;

ino_t currentNamespace() {
  struct stat info {};
  // Yields 0 when stat fails, so callers can tell a failed lookup from a real namespace.
  return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

TEST(Netns, ThreadsTheTestStartsStayInTheHostNamespace) {
  TALVEX_REQUIRE_NETNS();
  // A fresh namespace: the loopback is its only link, whatever the machine has.
  std::vector<std::string> links;
  if (struct if_nameindex* names = ::if_nameindex(); names != nullptr) {
    // The array from if_nameindex ends at the entry whose if_index is 0.
    for (struct if_nameindex* name = names; name->if_index != 0; ++name) links.emplace_back(name->if_name);
    ::if_freenameindex(names);
  }
  EXPECT_EQ(links, std::vector<std::string>{"lo"});
  const ino_t host = currentNamespace();
  ino_t seen = 0;
  // join() comes before `seen` is read, so the thread's write is visible here.
  std::thread([&] { seen = currentNamespace(); }).join();
  EXPECT_EQ(seen, host);
}

TEST(Netns, GuestThreadsSeeOnlyTheGuestNamespace) {
  TALVEX_REQUIRE_NETNS();
  auto guest = GuestNamespace::Create();
  ASSERT_TRUE(guest.ok()) << guest.error().message();
  // Port 0 lets the kernel choose; getsockname then reads back the port it picked.
  const int listener = netns_sockets::Bind(SOCK_STREAM, "127.0.0.1", 0);
  ASSERT_GE(listener, 0);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
  const std::uint16_t port = ntohs(bound.sin_port);

  ino_t guestNamespace = 0;
  int connectError = 0;
  guest->Run([&] {
    guestNamespace = currentNamespace();
    // The host's loopback listener is not there: the guest has a loopback of its own.
    const int fd = netns_sockets::Connect("127.0.0.1", port, 2s);
    // errno is taken at once, before close() can overwrite it.
    connectError = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
  });
  ::close(listener);
  EXPECT_NE(guestNamespace, 0u);
  EXPECT_NE(guestNamespace, currentNamespace());
  // Refused rather than timed out or accepted: the guest's loopback answers, but nothing listens
  // on that port there.
  EXPECT_EQ(connectError, ECONNREFUSED);
}

class NetnsLinkMtu : public ::testing::TestWithParam<int> {};

TEST_P(NetnsLinkMtu, BothLinksTakeTheMtuAsked) {
  TALVEX_REQUIRE_NETNS();
  auto guest = GuestNamespace::Create();
  ASSERT_TRUE(guest.ok()) << guest.error().message();
  TunDiverter::Options options;
  // A parameter of 0 leaves options.mtu at its default, which the test expects to be 1500.
  if (GetParam() > 0) options.mtu = GetParam();
  auto diverter = TunDiverter::Create(*guest, options);
  ASSERT_TRUE(diverter.ok()) << diverter.error().message();
  const int expected = GetParam() > 0 ? GetParam() : 1500;

  auto hostMtu = netlink::LinkMtu(TunDiverter::kHostLinkName);
  ASSERT_TRUE(hostMtu.ok()) << hostMtu.error().message();
  EXPECT_EQ(*hostMtu, expected);
  std::optional<int> guestMtu;
  bool hostLinkVisible = true;
  guest->Run([&] {
    auto mtu = netlink::LinkMtu(TunDiverter::kGuestLinkName);
    // guestMtu stays empty when the lookup fails, so the check below fails instead of
    // dereferencing an error.
    if (mtu) guestMtu = *mtu;
    hostLinkVisible = netlink::LinkIndex(TunDiverter::kHostLinkName).ok();
  });
  EXPECT_EQ(guestMtu, expected);
  EXPECT_FALSE(hostLinkVisible);
  // The index is looked up in the test thread's namespace, where the host link exists.
  EXPECT_EQ((*diverter)->HostInterfaceIndex(),
            static_cast<std::uint32_t>(*netlink::LinkIndex(TunDiverter::kHostLinkName)));
}

// 0 asks for nothing: the default.
INSTANTIATE_TEST_SUITE_P(Mtus, NetnsLinkMtu, ::testing::Values(0, 1280, 1400, 9000));

}  // namespace
}  // namespace talvex::test
