/*
 * Enters the process's host network namespace once, from a static initializer that runs before
 * main, and caches the result: empty on success, otherwise the text that NetnsUnavailableReason
 * and GuestNamespace::Create report. The host namespace's inode is recorded at the same moment. A
 * GoogleTest environment later prints the skip reason or checks that the main thread is still in
 * that namespace. GuestNamespace::Create unshares on a throwaway thread and keeps the new
 * namespace alive through a descriptor. Run and Start launch threads that setns into it before
 * calling the caller's code.
 */
#include "support/netns.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "support/netlink.hpp"

namespace talvex::test {
namespace {

std::string namespaceErrorText(int code) { return std::strerror(code); }

int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "Threads:\t1", substr(8) skips the label and stoi skips the tab, giving 1. When no such
    // line is found, -1 makes the caller refuse.
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

ino_t namespaceOf(const char* path) {
  struct stat info {};
  // The inode identifies a namespace; 0 means stat failed.
  return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

std::string enterHostNamespace() {
  // A namespace belongs to a thread: any thread already running would stay outside it.
  const int threads = threadCount();
  if (threads != 1) return "network namespaces (" + std::to_string(threads) + " threads ran before the unshare)";
  if (::unshare(CLONE_NEWNET) != 0) {
    return "network namespaces (unshare: " + namespaceErrorText(errno) + "; the namespace tests need root)";
  }
  // Opened only to prove the TUN device is usable, then closed at once.
  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) return "/dev/net/tun (" + namespaceErrorText(errno) + ")";
  ::close(tun);
  // A fresh namespace starts with its loopback down.
  if (auto up = netlink::SetLinkUp(netlink::kLoopbackIndex); !up) {
    return "network namespaces (loopback: " + up.error().message() + ")";
  }
  return {};
}

const std::string& hostReason() {
  static const std::string reason = enterHostNamespace();
  return reason;
}

ino_t hostNamespace() {
  // Called after hostReason() in kHostEntered, so the recorded inode is the newly entered
  // namespace's, not the machine's.
  static const ino_t host = namespaceOf("/proc/self/ns/net");
  return host;
}

// Says once why the namespace cases skip, and checks that the main thread is still where the
// process started it.
class NetnsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!hostReason().empty()) {
      std::printf("netns: the namespace cases skip: %s\n", hostReason().c_str());
      return;
    }
    if (namespaceOf("/proc/thread-self/ns/net") != hostNamespace()) {
      ADD_FAILURE() << "the main thread left the host namespace";
    }
  }
};

// Runs before main, while the process has its one thread (see netns.hpp).
[[maybe_unused]] const bool kHostEntered = [] {
  hostReason();
  hostNamespace();
  ::testing::AddGlobalTestEnvironment(new NetnsEnvironment);  // GoogleTest owns it
  return true;
}();

}  // namespace

const std::string& NetnsUnavailableReason() { return hostReason(); }

contracts::Result<GuestNamespace> GuestNamespace::Create() {
  if (!hostReason().empty()) return contracts::Error(hostReason());
  int fd = -1;
  std::string failure;
  // The unshare moves only this short-lived thread; the descriptor keeps the namespace alive.
  std::thread maker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      failure = "unshare: " + namespaceErrorText(errno);
      return;
    }
    fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      failure = "open /proc/thread-self/ns/net: " + namespaceErrorText(errno);
      return;
    }
    if (auto up = netlink::SetLinkUp(netlink::kLoopbackIndex); !up) failure = "guest loopback: " + up.error().message();
  });
  maker.join();
  if (!failure.empty()) {
    // The namespace was opened but its loopback failed, so the descriptor is released here.
    if (fd >= 0) ::close(fd);
    return contracts::Error(failure);
  }
  return GuestNamespace(fd);
}

GuestNamespace::GuestNamespace(GuestNamespace&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

GuestNamespace& GuestNamespace::operator=(GuestNamespace&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

GuestNamespace::~GuestNamespace() {
  if (fd_ >= 0) ::close(fd_);
}

void GuestNamespace::Run(const std::function<void()>& fn) const { Start(fn).join(); }

std::thread GuestNamespace::Start(std::function<void()> fn) const {
  // Captures the descriptor's value, not the object, so a moved-from GuestNamespace does not
  // change what the thread enters.
  return std::thread([fd = fd_, fn = std::move(fn)] {
    if (::setns(fd, CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "setns into the guest namespace: " << namespaceErrorText(errno);
      return;
    }
    fn();
  });
}

}  // namespace talvex::test
