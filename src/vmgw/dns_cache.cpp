// The DNS proxy's answer cache.
#include "vmgw/dns_cache.hpp"

#include <utility>

namespace talvex::vmgw {

dnsCache::dnsCache(DNSClock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point dnsCache::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::optional<DNSBytes> dnsCache::get(const std::string& key, std::span<const std::uint8_t> query) const {
  // The time is read before dnsMu is taken, so the clock call does not lengthen the time the lock
  // is held.
  const auto at = now();
  std::lock_guard lock(dnsMu);
  const auto it = entries.find(key);
  // An entry counts as expired from its exp on: put at t = 0 s gives exp = 60 s, so a get at
  // 59.999 s hits and a get at exactly 60 s misses.
  if (it == entries.end() || at >= it->second.exp) return std::nullopt;
  return withDNSID(it->second.resp, dnsID(query));
}

void dnsCache::put(const std::string& key, std::span<const std::uint8_t> answer) {
  dnsCacheEntry entry{DNSBytes(answer.begin(), answer.end()), now() + kDNSCacheTTL};
  std::lock_guard lock(dnsMu);
  // Overwriting an existing key never empties the cache; with 512 entries, a new key clears all of
  // them and leaves 1.
  if (entries.size() >= kDNSCacheMax && entries.find(key) == entries.end()) entries.clear();
  entries.insert_or_assign(key, std::move(entry));
}

void dnsCache::clear() {
  std::lock_guard lock(dnsMu);
  entries.clear();
}

std::size_t dnsCache::size() const {
  std::lock_guard lock(dnsMu);
  return entries.size();
}

}  // namespace talvex::vmgw
