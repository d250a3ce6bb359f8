// The LAN address a VMware MAC address implies on the host-only network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvex::core::detail {

// For a MAC of the form 00:50:56:XX:YY:ZZ ("-" or ":" separated, any case, surrounding blanks
// allowed) whose XX equals the low 6 bits of `thirdOctet`: `subnet` "." ZZ in decimal. None for any
// other MAC and when ZZ is 0, 1 (network and host addresses) or 255 (broadcast).
std::optional<std::string> ipFromMac(std::string_view mac, std::string_view subnet, std::int32_t thirdOctet);

}  // namespace talvex::core::detail
