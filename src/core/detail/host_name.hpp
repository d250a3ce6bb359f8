// Which hosts and ports a node list accepts for a node.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex::core::detail {

// An IPv4 or IPv6 address literal (no brackets, no zone), else a DNS name (isDNSName).
bool isValidHost(std::string_view host);

// 1 to 253 characters, made of dot-separated labels of 1 to 63 ASCII letters, digits and "-" that
// begin and end with a letter or digit. An empty label fails, so a trailing dot does too.
bool isDNSName(std::string_view name) noexcept;

// 1 to 65535.
constexpr bool isValidPort(std::int32_t port) noexcept { return port >= 1 && port <= 65535; }

}  // namespace talvex::core::detail
