// The NAT table: per guest flow endpoint, where the flow was redirected and where the guest meant
// it to go. The packet path stores and reads it; the relay and the DNS proxy read it to learn a
// flow's requested destination. Every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vmgw/ipv4_packet.hpp"

namespace talvex::vmgw {

struct natKey {
  std::uint8_t proto = 0;  // 6 TCP, 17 UDP
  std::string ip;          // the guest, dotted decimal
  std::uint16_t port = 0;  // the guest's source port

  friend bool operator==(const natKey&, const natKey&) = default;
};

struct natValue {
  IPv4 fwdIP{};               // the gateway address
  std::uint16_t fwdPort = 0;  // the listener's port
  IPv4 replyIP{};             // the guest's requested destination
  std::uint16_t replyPort = 0;
  std::chrono::steady_clock::time_point seen{};  // last stored or found
};

// The time entries are stamped with; the steady clock unless a test gives its own.
using NATClock = std::function<std::chrono::steady_clock::time_point()>;

class natTable {
 public:
  explicit natTable(NATClock clock = {});

  // Stamps `seen` and stores the value under its key, replacing an older one.
  void put(const natKey& key, natValue value);
  // Found: `seen` is stamped anew.
  std::optional<natValue> get(std::uint8_t proto, std::string_view ip, std::uint16_t port);
  // Removes the entries not touched within `maxIdle` of now.
  void prune(std::chrono::nanoseconds maxIdle);
  std::size_t size() const;

 private:
  // Not noexcept on purpose: the standard library then keeps each entry's hash beside it, so a
  // lookup walking a bucket does not hash every neighbour's text again.
  struct keyHash {
    std::size_t operator()(const natKey& key) const;
  };
  std::chrono::steady_clock::time_point now() const;

  NATClock clock_;
  mutable std::mutex mu;
  std::unordered_map<natKey, natValue, keyHash> m;
};

std::shared_ptr<natTable> newNATTable(NATClock clock = {});

}  // namespace talvex::vmgw
