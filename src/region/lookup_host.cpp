// Host to region: literal addresses directly, names through the resolver.
#include "region/lookup_host.hpp"

#include <algorithm>
#include <utility>

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>

#include "contracts/text.hpp"
#include "region/default_db.hpp"
#include "region/errors.hpp"

namespace talvex::region {
namespace {

std::string lookupAddress(const DB& db, const asio::ip::address& address) {
  if (address.is_v4()) return db.Lookup(address.to_v4().to_bytes());
  return db.Lookup(address.to_v6().to_bytes());
}

bool countsAsIPv4(const asio::ip::address& address) {
  return address.is_v4() || address.to_v6().is_v4_mapped();
}

}  // namespace

asio::awaitable<std::string> LookupHost(std::string host) {
  // Not a coroutine itself: awaiting a nested coroutine after cancellation would throw.
  return LookupHost(Default(), std::move(host), ResolveWithSystem);
}

asio::awaitable<std::string> LookupHost(const DB* db, std::string host, Resolver resolve) {
  if (db == nullptr) co_return std::string(kUnknownRegion);
  asio::error_code notLiteral;
  const asio::ip::address literal = asio::ip::make_address(std::string(contracts::TrimChars(host, "[]")), notLiteral);
  if (!notLiteral) co_return lookupAddress(*db, literal);

  // Awaiting a coroutine once the caller has been cancelled throws instead of running it; a
  // cancelled lookup answers like a failed one.
  const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return std::string(kUnknownRegion);
  const contracts::Result<Addresses> addresses = co_await resolve(host);
  if (!addresses || addresses->empty()) co_return std::string(kUnknownRegion);
  const auto ipv4 = std::find_if(addresses->begin(), addresses->end(), countsAsIPv4);
  co_return lookupAddress(*db, ipv4 != addresses->end() ? *ipv4 : addresses->front());
}

}  // namespace talvex::region
