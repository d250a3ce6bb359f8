#include "vmgw/nat_table.hpp"

#include <utility>

namespace talvex::vmgw {

natTable::natTable(NATClock clock) : clock_(std::move(clock)) {}

std::size_t natTable::keyHash::operator()(const natKey& key) const {
  const std::size_t h = std::hash<std::string>{}(key.ip);
  const auto mixed = (std::uint64_t{key.port} << 8 | key.proto) * 0x9E3779B97F4A7C15ULL;
  return h ^ static_cast<std::size_t>(mixed ^ mixed >> 32);
}

std::chrono::steady_clock::time_point natTable::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void natTable::put(const natKey& key, natValue value) {
  value.seen = now();
  const std::lock_guard lock(mu);
  m.insert_or_assign(key, value);
}

std::optional<natValue> natTable::get(std::uint8_t proto, std::string_view ip, std::uint16_t port) {
  const natKey key{proto, std::string(ip), port};
  const auto stamp = now();
  const std::lock_guard lock(mu);
  const auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  it->second.seen = stamp;
  return it->second;
}

void natTable::prune(std::chrono::nanoseconds maxIdle) {
  const auto cutoff = now() - maxIdle;
  const std::lock_guard lock(mu);
  std::erase_if(m, [cutoff](const auto& entry) { return entry.second.seen < cutoff; });
}

std::size_t natTable::size() const {
  const std::lock_guard lock(mu);
  return m.size();
}

std::shared_ptr<natTable> newNATTable(NATClock clock) { return std::make_shared<natTable>(std::move(clock)); }

}  // namespace talvex::vmgw
