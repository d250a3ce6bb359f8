// The per-VM counters of the TCP relay and the DNS proxy: vmStat, kept by the gateway under the
// VM's IP text, and Stat, the copy that Stats hands out.
#pragma once

#include <atomic>
#include <cstdint>

namespace talvex::vmgw {

// Bytes towards the node, bytes back to the guest, relays open now; each read and written
// atomically, from any thread.
struct vmStat {
  std::atomic<std::int64_t> up{0};
  std::atomic<std::int64_t> down{0};
  std::atomic<std::int64_t> conns{0};

  void add(std::int64_t upBytes, std::int64_t downBytes) {
    up.fetch_add(upBytes);
    down.fetch_add(downBytes);
  }
};

struct Stat {
  std::int64_t UpBytes = 0;
  std::int64_t DownBytes = 0;
  std::int64_t Conns = 0;

  friend bool operator==(const Stat&, const Stat&) = default;
};

// Each counter read on its own: the copy is not taken at one instant.
inline Stat statOf(const vmStat& s) {
  return Stat{s.up.load(), s.down.load(), s.conns.load()};
}

}  // namespace talvex::vmgw
