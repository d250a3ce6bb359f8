// The table of redirected connects: what each one asked for, under the local port that the relay
// sees again as the accepted connection's peer port. Thread-safe; the driver's threads write it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace talvex::dataplane {

struct RedirectRecord {
  std::uint64_t endpoint = 0;
  std::int32_t pid = 0;
  std::vector<std::uint8_t> ip;  // 4 or 16 bytes
  int port = 0;
};

// Invariant: a record stands under a local port exactly when its endpoint maps to that port.
class RedirectTable {
 public:
  // Stores the record under `localPort`, dropping a record that held the port for another
  // endpoint and a record that the same endpoint held under another port.
  void Register(std::uint16_t localPort, RedirectRecord record);
  // Forgets the endpoint's record, if any (the driver reported the connection closed).
  void RemoveEndpoint(std::uint64_t endpoint);
  // Removes and returns the record under `localPort`.
  std::optional<RedirectRecord> Take(std::uint16_t localPort);
  void Clear();

 private:
  std::mutex mu_;
  std::unordered_map<std::uint16_t, RedirectRecord> redirects_;
  std::unordered_map<std::uint64_t, std::uint16_t> endpointKeys_;
};

}  // namespace talvex::dataplane
