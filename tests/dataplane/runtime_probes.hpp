// What the relay tests look at from outside the runtime, on linux: the process's open
// descriptors, the loopback socket between two ports, and a client socket read to its end within
// a limit. The relay runs in the test's own process, so its sockets are the test's descriptors.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvex::dataplane::test {

using Clock = std::chrono::steady_clock;

// The descriptors this process has open, not counting the one that lists them nor pipes: the
// sanitizer runtimes open and close pipes on any thread to probe memory, so a count taken while one
// is open would read as a descriptor the relay freed. The relay itself opens no pipe.
inline int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  const std::string folder = "/proc/self/fd/";
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::array<char, 64> target{};
    const ssize_t length = readlink((folder + entry->d_name).c_str(), target.data(), target.size() - 1);
    if (length < 0) continue;  // closed since the listing began
    if (std::string_view(target.data(), static_cast<std::size_t>(length)).starts_with("pipe:")) continue;
    ++count;
  }
  closedir(dir);
  return count - 1;
}

// Asks `done` every 10 ms until it holds or `limit` has passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// This process's IPv4 TCP socket connected to `peerPort` from `localPort` (from any port when not
// given), if it has one.
inline std::optional<int> FindTcpSocket(std::optional<std::uint16_t> localPort, std::uint16_t peerPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  std::optional<int> found;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if ((!localPort || ntohs(local.sin_port) == *localPort) && ntohs(peer.sin_port) == peerPort) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

struct ReadToEndResult {
  std::string data;
  bool ended = false;  // the peer closed or reset the connection within the limit
  Clock::time_point firstByteAt{};
  Clock::time_point endedAt{};
};

// Reads the socket `fd` until `count` bytes have come, its peer has closed it or `limit` has
// passed; what came.
inline std::string ReadAtLeast(int fd, std::size_t count, Clock::duration limit) {
  std::string data;
  const Clock::time_point until = Clock::now() + limit;
  while (data.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Reads the socket `fd` until its peer closes or resets it, or `limit` has passed.
inline ReadToEndResult ReadToEnd(int fd, Clock::duration limit) {
  ReadToEndResult result;
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return result;
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (result.data.empty()) result.firstByteAt = Clock::now();
      result.data.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    result.ended = true;
    result.endedAt = Clock::now();
    return result;
  }
}

}  // namespace talvex::dataplane::test
