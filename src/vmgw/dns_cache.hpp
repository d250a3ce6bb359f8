// dnsCache: the DNS proxy's answers, shared by every guest of a run and kept 60 s whatever TTLs
// they carry. Every method may be called from any thread (`dnsMu` guards the map).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "vmgw/dns_message.hpp"

namespace talvex::vmgw {

inline constexpr std::chrono::seconds kDNSCacheTTL{60};
inline constexpr std::size_t kDNSCacheMax = 512;

// The time entries expire by; the steady clock unless a test gives its own.
using DNSClock = std::function<std::chrono::steady_clock::time_point()>;

struct dnsCacheEntry {
  DNSBytes resp;  // a private copy of the answer
  std::chrono::steady_clock::time_point exp;
};

class dnsCache {
 public:
  explicit dnsCache(DNSClock clock = {});

  // Before its expiry: a copy of the entry's answer with bytes 0-1 replaced by the query's ID.
  // Expired entries stay until they are replaced or the cache is emptied.
  std::optional<DNSBytes> get(const std::string& key, std::span<const std::uint8_t> query) const;
  // Stores a copy of the answer, expiring 60 s from now. A cache already holding 512 entries, none
  // of them under `key`, is emptied first, so it never holds more than 512.
  void put(const std::string& key, std::span<const std::uint8_t> answer);
  void clear();
  std::size_t size() const;

 private:
  std::chrono::steady_clock::time_point now() const;

  DNSClock clock_;
  mutable std::mutex dnsMu;
  std::map<std::string, dnsCacheEntry, std::less<>> entries;
};

}  // namespace talvex::vmgw
