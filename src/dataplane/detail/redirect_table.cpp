// The redirected connects, by local port and by driver endpoint.
#include "dataplane/detail/redirect_table.hpp"

#include <utility>

namespace talvex::dataplane {

void RedirectTable::Register(std::uint16_t localPort, RedirectRecord record) {
  std::lock_guard lock(mu_);
  // When the port already holds another endpoint's record, that endpoint's key goes too, because
  // the record it points to is about to be overwritten.
  if (auto held = redirects_.find(localPort); held != redirects_.end() && held->second.endpoint != record.endpoint) {
    endpointKeys_.erase(held->second.endpoint);
  }
  // An endpoint re-registered under a new port loses its old record: endpoint 7 at port 5000,
  // registered again at port 5001, erases the record under port 5000.
  if (auto key = endpointKeys_.find(record.endpoint); key != endpointKeys_.end() && key->second != localPort) {
    redirects_.erase(key->second);
  }
  endpointKeys_[record.endpoint] = localPort;
  redirects_[localPort] = std::move(record);
}

void RedirectTable::RemoveEndpoint(std::uint64_t endpoint) {
  std::lock_guard lock(mu_);
  auto key = endpointKeys_.find(endpoint);
  if (key == endpointKeys_.end()) {
    return;
  }
  redirects_.erase(key->second);
  endpointKeys_.erase(key);
}

std::optional<RedirectRecord> RedirectTable::Take(std::uint16_t localPort) {
  std::lock_guard lock(mu_);
  auto held = redirects_.find(localPort);
  if (held == redirects_.end()) {
    return std::nullopt;
  }
  RedirectRecord record = std::move(held->second);
  redirects_.erase(held);
  // Dropping the key as well means a later RemoveEndpoint for this endpoint finds nothing, so it
  // cannot erase a record that another endpoint has since stored under the same port.
  endpointKeys_.erase(record.endpoint);
  return record;
}

void RedirectTable::Clear() {
  std::lock_guard lock(mu_);
  redirects_.clear();
  endpointKeys_.clear();
}

}  // namespace talvex::dataplane
