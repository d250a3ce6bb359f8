// ResolveWithSystem: host names to addresses through the system resolver.
//
// Include only from network code: it brings in Asio's coroutine and address types.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include "contracts/result.hpp"

namespace talvex::region {

using Addresses = std::vector<asio::ip::address>;

// The addresses of `host` for both address families, in the order the system resolver returned
// them. Fails when the name does not resolve or the awaiting coroutine is cancelled. The system
// call itself cannot be interrupted: a cancelled wait returns at once and the call finishes in the
// background on the same executor, which therefore must outlive it (an io_context joins such
// calls when it is destroyed).
asio::awaitable<contracts::Result<Addresses>> ResolveWithSystem(std::string host);

}  // namespace talvex::region
