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
#include <vector>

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

// Keys whose text is not a dotted IPv4 address are never stored: every guest has one. Entries live
// in one open-addressed array keyed by the packed (protocol, address, port), so a lookup among
// 100,000 live flows costs one cache miss rather than a bucket's and a node's.
class natTable {
 public:
  explicit natTable(NATClock clock = {});

  // Stamps `seen` and stores the value under its key, replacing an older one.
  void put(const natKey& key, natValue value);
  void put(std::uint8_t proto, const IPv4& ip, std::uint16_t port, natValue value);
  // Found: `seen` is stamped anew.
  std::optional<natValue> get(std::uint8_t proto, std::string_view ip, std::uint16_t port);
  std::optional<natValue> get(std::uint8_t proto, const IPv4& ip, std::uint16_t port);
  // What a `get` followed by a `put` of `value` does when the key is found, in one lookup: the
  // packet path's NAT hit. False, with nothing stored, when it is not.
  bool replaceIfPresent(std::uint8_t proto, const IPv4& ip, std::uint16_t port, natValue value);
  // Removes the entries not touched within `maxIdle` of now.
  void prune(std::chrono::nanoseconds maxIdle);
  std::size_t size() const;

 private:
  struct slot {
    std::uint64_t key = 0;
    natValue value;
    bool used = false;
  };
  std::chrono::steady_clock::time_point now() const;
  // The slot holding `key`, or the empty slot where it goes.
  std::size_t find(std::uint64_t key) const;
  void grow();

  NATClock clock_;
  mutable std::mutex mu;
  std::vector<slot> m;  // a power of two long, at most half full
  std::size_t count = 0;
};

std::shared_ptr<natTable> newNATTable(NATClock clock = {});

}  // namespace talvex::vmgw
