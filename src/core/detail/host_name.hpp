// Which texts a node list accepts as a node's host.
#pragma once

#include <string_view>

namespace talvex::core::detail {

// An IPv4 or IPv6 address literal (no brackets, no zone), else a DNS name (isDNSName).
bool isValidHost(std::string_view host);

// 1 to 253 characters, made of dot-separated labels of 1 to 63 ASCII letters, digits and "-" that
// begin and end with a letter or digit. An empty label fails, so a trailing dot does too.
bool isDNSName(std::string_view name) noexcept;

}  // namespace talvex::core::detail
