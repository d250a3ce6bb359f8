// The guests' host reservations in VMware's vmnetdhcp.conf: found, updated, inserted and read
// back as text edits in which only the matched value changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "vm/guest_network.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// One match of `(?s)hardware\s+ethernet\s+([0-9A-Fa-f:]{17});\s*fixed-address\s+([0-9.]+);`.
struct DhcpReservation {
  std::string_view mac;      // group 1
  std::string_view address;  // group 2
  std::size_t addressAt = 0; // offset of group 2 in the text
};

// Every match in order; matches do not overlap. Linear in the text.
std::vector<DhcpReservation> dhcpReservations(std::string_view text);

// Trimmed, upper case, "-" turned into ":"; "" unless then 17 characters long.
std::string normalizeDhcpMac(std::string_view mac);

// The block inserted before a subnet block's closing brace for `mac` (normalised) and `address`.
std::string reservationBlock(std::string_view mac, std::string_view address);

// The edit for `mac` and `address` over the file's text: the new text and its note, or no change.
struct ReservationEdit {
  bool changed = false;
  std::string text;  // when changed
  std::string note;  // "" when no subnet block holds the address
};
// `mac` must be normalised.
ReservationEdit editReservation(std::string_view text, std::string_view mac, std::string_view address);

// Reserves `address` for `mac` in the file: the note of what was found or done, "" when nothing was
// written because no subnet block holds the address. A changed file is backed up once, then
// swapped in whole.
contracts::Result<std::string> applyVMwareDhcpReservation(const System& system, std::string_view mac,
                                                          std::string_view address);

// Whether the file reserves exactly `address` for `mac`; the message says what it holds otherwise.
VMNetworkOutcome verifyDhcpReservation(const System& system, std::string_view mac, std::string_view address);

}  // namespace talvex::vm::detail
