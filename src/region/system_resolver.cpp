// The system resolver behind a wait that the caller can cancel.
#include "region/system_resolver.hpp"

#include <utility>

#include "contracts/format.hpp"
#include "contracts/net/host_lookup.hpp"

namespace talvex::region {

asio::awaitable<contracts::Result<Addresses>> ResolveWithSystem(std::string host) {
  // getaddrinfo cannot be interrupted, and this Asio's resolver ignores per-operation cancellation:
  // the lookup runs detached and only the wait for its answer is cancellable.
  contracts::LookupAnswer answer = co_await contracts::LookUpDetached(contracts::LookUpWithSystem, host, std::string());
  if (answer.error) co_return contracts::Errorf("resolve %q: %s", host, answer.error.message());
  Addresses addresses;
  for (const asio::ip::tcp::endpoint& endpoint : answer.endpoints) addresses.push_back(endpoint.address());
  co_return std::move(addresses);
}

}  // namespace talvex::region
