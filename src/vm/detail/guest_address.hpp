// The guest's addresses: the MAC derived from a planned address, the MAC key ARP answers are
// compared with, the fan-out of ARP requests and the process-wide last-seen table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/system.hpp"

namespace talvex::vm::detail {

// "00:50:56:%02X:%02X:%02X" from a.b.c.d: c AND 0x3F, (d >> 8) AND 0xFF, d AND 0xFF. An address that
// is not four parts gives "00:50:56:00:00:01"; a part that is not a number counts as 0.
std::string vmMacForIP(std::string_view address);

// The MAC trimmed, lower case, without ":", "-" and "."; none unless 12 hex digits.
std::optional<std::string> arpMacKey(std::string_view mac);

// Whether ARP may be asked for `address`: a dotted IPv4 address other than 0.0.0.0.
bool arpAskable(std::string_view address);

// Address → the 12 lower-case hex digits that answered, or none, for every address of `addresses`
// (each asked once, unaskable ones never), at most `inFlight` at a time on threads of this call,
// all joined before it returns.
std::map<std::string, std::optional<std::string>> askArp(const System& system, const std::vector<std::string>& addresses,
                                                         std::size_t inFlight);

// The process's last-seen table: VM ID → the address ARP last found it at. Never cleared; safe
// from any thread.
std::optional<std::string> lastSeenAddress(const std::string& vmID);
void rememberSeenAddress(const std::string& vmID, const std::string& address);

}  // namespace talvex::vm::detail
