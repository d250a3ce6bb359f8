// Network namespaces for the tests that move real packets (linux only).
//
// A test binary that links this library runs in a "host" namespace of its own: before main, while
// the process has its only thread, it unshares into a fresh network namespace with just its
// loopback up. Every thread started later, and every child it forks (PeerProcess), inherits it, so
// nothing such a test does can reach the machine's network, and ctest may run its entries side by
// side. The guest side lives in a second namespace, entered by threads that GuestNamespace starts.
//
//   TEST(Something, Works) {
//     TALVEX_REQUIRE_NETNS();                  // skips, saying why, without root or /dev/net/tun
//     auto guest = GuestNamespace::Create();
//     ASSERT_TRUE(guest.ok()) << guest.error().message();
//     guest->Run([] { ... sockets made here are the guest's ... });
//   }
//
// A missing root or /dev/net/tun skips as a missing tool (missing_peer.hpp), so a CI run fails on it.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "contracts/result.hpp"
#include "support/missing_peer.hpp"

namespace talvex::test {

// Empty when the process entered its host namespace; else what is missing, and why.
const std::string& NetnsUnavailableReason();

// A network namespace beside the host one, with its loopback up, held open for as long as this
// lives. Its threads run code whose sockets, links and routes are the guest's; a TUN (or any
// descriptor) made there keeps belonging to it when other threads use it. Movable; a thread it
// started must have ended before it is destroyed.
class GuestNamespace {
 public:
  static contracts::Result<GuestNamespace> Create();

  GuestNamespace(GuestNamespace&& other) noexcept;
  GuestNamespace& operator=(GuestNamespace&& other) noexcept;
  GuestNamespace(const GuestNamespace&) = delete;
  GuestNamespace& operator=(const GuestNamespace&) = delete;
  ~GuestNamespace();

  // Runs `fn` on a new thread inside the namespace and waits for it to end. A GoogleTest failure
  // in it fails the test; an ASSERT_ ends `fn` only.
  void Run(const std::function<void()>& fn) const;
  // Starts `fn` on a new thread inside the namespace; the caller joins it.
  std::thread Start(std::function<void()> fn) const;

  // The namespace's descriptor (for setns).
  int fd() const { return fd_; }

 private:
  explicit GuestNamespace(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace talvex::test

// Skips the test, as a missing tool, when the process has no host namespace of its own.
#define TALVEX_REQUIRE_NETNS()                                                                         \
  do {                                                                                                 \
    if (!::talvex::test::NetnsUnavailableReason().empty())                                             \
      GTEST_SKIP() << ::talvex::test::kMissingToolPrefix << ::talvex::test::NetnsUnavailableReason(); \
  } while (0)
