/*
 * Maps each guest flow endpoint to its redirect and reply addresses in one linearly probed vector
 * of slots, keyed by a 64-bit packing of protocol, port and address. The public methods that touch
 * the slots take the mutex first. find returns either the slot holding a key or the first empty
 * slot on its chain, so each lookup or insert probes once. put grows the array before an insert
 * would leave it more than half full, which keeps an empty slot on every chain so find always
 * stops. Entries are only removed by prune, which rebuilds the array from the entries still fresh
 * enough.
 */
#include "vmgw/nat_table.hpp"

#include <utility>

namespace talvex::vmgw {
namespace {

constexpr std::size_t kInitialSlots = 1024;

std::uint64_t packKey(std::uint8_t proto, const IPv4& ip, std::uint16_t port) {
  const std::uint64_t address = std::uint64_t{ip[0]} << 24 | std::uint64_t{ip[1]} << 16 | std::uint64_t{ip[2]} << 8 | ip[3];
  return std::uint64_t{proto} << 48 | std::uint64_t{port} << 32 | address;
}

// splitmix64's finaliser: neighbouring ports and addresses land far apart.
std::uint64_t mixKey(std::uint64_t key) {
  key ^= key >> 30;
  key *= 0xBF58476D1CE4E5B9ULL;
  key ^= key >> 27;
  key *= 0x94D049BB133111EBULL;
  return key ^ (key >> 31);
}

}  // namespace

// 1024 is a power of two, which find's mask relies on.
natTable::natTable(NATClock clock) : clock_(std::move(clock)), m(kInitialSlots) {}

std::chrono::steady_clock::time_point natTable::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::size_t natTable::find(std::uint64_t key) const {
  // With 1024 slots the mask is 1023; probing wraps from the last slot to slot 0.
  const std::size_t mask = m.size() - 1;
  std::size_t i = static_cast<std::size_t>(mixKey(key)) & mask;
  while (m[i].used && m[i].key != key) i = (i + 1) & mask;
  return i;
}

void natTable::grow() {
  // Slot positions depend on the mask, so each old entry is re-placed with find against the
  // doubled array; callers hold mu.
  std::vector<slot> old(m.size() * 2);
  old.swap(m);
  for (const slot& s : old) {
    if (s.used) m[find(s.key)] = s;
  }
}

void natTable::put(const natKey& key, natValue value) {
  if (const std::optional<IPv4> ip = parseIPv4Text(key.ip)) put(key.proto, *ip, key.port, value);
}

void natTable::put(std::uint8_t proto, const IPv4& ip, std::uint16_t port, natValue value) {
  // The clock is read before the lock is taken.
  value.seen = now();
  const std::uint64_t key = packKey(proto, ip, port);
  const std::lock_guard lock(mu);
  std::size_t i = find(key);
  if (!m[i].used) {
    // With 1024 slots and count 512, (513)*2 = 1026 > 1024, so the array doubles to 2048 before
    // the 513th key goes in; the old index is then stale and is looked up again.
    if ((count + 1) * 2 > m.size()) {
      grow();
      i = find(key);
    }
    ++count;
  }
  m[i] = slot{key, value, true};
}

std::optional<natValue> natTable::get(std::uint8_t proto, std::string_view ip, std::uint16_t port) {
  const std::optional<IPv4> address = parseIPv4Text(ip);
  if (!address) return std::nullopt;
  return get(proto, *address, port);
}

std::optional<natValue> natTable::get(std::uint8_t proto, const IPv4& ip, std::uint16_t port) {
  const std::uint64_t key = packKey(proto, ip, port);
  const auto stamp = now();
  const std::lock_guard lock(mu);
  slot& s = m[find(key)];
  if (!s.used) return std::nullopt;
  // A read refreshes `seen`, so flows still being answered survive prune.
  s.value.seen = stamp;
  return s.value;
}

bool natTable::replaceIfPresent(std::uint8_t proto, const IPv4& ip, std::uint16_t port, natValue value) {
  value.seen = now();
  const std::uint64_t key = packKey(proto, ip, port);
  const std::lock_guard lock(mu);
  slot& s = m[find(key)];
  if (!s.used) return false;
  s.value = value;
  return true;
}

void natTable::prune(std::chrono::nanoseconds maxIdle) {
  const auto cutoff = now() - maxIdle;
  const std::lock_guard lock(mu);
  // Rebuilt from the survivors: probe chains stay whole without tombstones. Every 30 s, so the
  // copy does not matter.
  std::vector<slot> old(m.size());
  old.swap(m);
  count = 0;
  for (const slot& s : old) {
    // An entry stamped exactly at the cutoff is kept; the array keeps its size and never shrinks.
    if (!s.used || s.value.seen < cutoff) continue;
    m[find(s.key)] = s;
    ++count;
  }
}

std::size_t natTable::size() const {
  const std::lock_guard lock(mu);
  return count;
}

std::shared_ptr<natTable> newNATTable(NATClock clock) { return std::make_shared<natTable>(std::move(clock)); }

}  // namespace talvex::vmgw
