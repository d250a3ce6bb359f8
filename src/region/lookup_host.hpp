// LookupHost: the region of a node's host, the one region lookup the rest of the program uses.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/result.hpp"
#include "region/db.hpp"
#include "region/system_resolver.hpp"

namespace talvex::region {

// A name lookup: the host's addresses in the resolver's order, or why there are none.
using Resolver = std::function<asio::awaitable<contracts::Result<Addresses>>(std::string host)>;

// The region text of `host`, which is an IPv4 or IPv6 address (square brackets around it are
// ignored) or a host name; from Default() and ResolveWithSystem. Never fails: kUnknownRegion when
// there is no database, the name does not resolve, or the database does not know the address.
// Cancelling the awaiting coroutine ends a pending name lookup with kUnknownRegion.
asio::awaitable<std::string> LookupHost(std::string host);

// The same with a given database (null: none) and resolver. A name that resolves to several
// addresses is looked up by its first IPv4 address (IPv4-mapped IPv6 ones count), else its first.
asio::awaitable<std::string> LookupHost(const DB* db, std::string host, Resolver resolve);

}  // namespace talvex::region
