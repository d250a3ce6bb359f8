// Host reservations in vmnetdhcp.conf.
#include "vm/detail/dhcp_reservation.hpp"

#include <algorithm>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "vm/detail/guest_texts.hpp"
#include "vm/detail/vmnet_dhcp.hpp"

namespace talvex::vm::detail {
namespace {

constexpr std::string_view kHardware = "hardware";

// This mirrors the class [0-9A-Fa-f:] and does not check where the colons fall.
bool isMacChar(char c) {
  return contracts::IsASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':';
}

// The reservation starting at `at` ("hardware" there), with the offset just past it; none when the
// text there does not match.
struct Match {
  DhcpReservation reservation;
  std::size_t end = 0;
};
std::optional<Match> matchAt(std::string_view text, std::size_t at) {
  // This advances the shared `at` and returns how many characters it passed. A result of 0 fails a
  // \s+ step.
  auto spaces = [&] {
    const std::size_t start = at;
    while (at < text.size() && contracts::IsRegexSpace(text[at])) ++at;
    return at - start;
  };
  auto word = [&](std::string_view w) {
    if (text.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  };
  if (!word(kHardware) || spaces() == 0 || !word("ethernet") || spaces() == 0) return std::nullopt;
  const std::size_t macAt = at;
  while (at < text.size() && at - macAt < 17 && isMacChar(text[at])) ++at;
  if (at - macAt != 17 || !word(";")) return std::nullopt;
  // Blanks between the ";" and "fixed-address" are optional.
  spaces();
  if (!word("fixed-address") || spaces() == 0) return std::nullopt;
  const std::size_t addressAt = at;
  while (at < text.size() && (contracts::IsASCIIDigit(text[at]) || text[at] == '.')) ++at;
  // There must be at least one digit or dot.
  if (at == addressAt) return std::nullopt;
  const std::size_t addressEnd = at;
  if (!word(";")) return std::nullopt;
  Match match;
  match.reservation.mac = text.substr(macAt, 17);
  match.reservation.address = text.substr(addressAt, addressEnd - addressAt);
  match.reservation.addressAt = addressAt;
  match.end = at;
  return match;
}

}  // namespace

std::vector<DhcpReservation> dhcpReservations(std::string_view text) {
  std::vector<DhcpReservation> found;
  std::size_t at = text.find(kHardware);
  while (at != std::string_view::npos) {
    // A failed match moves on one character. A match resumes past its end, so matches never
    // overlap.
    std::size_t next = at + 1;
    if (auto match = matchAt(text, at)) {
      found.push_back(match->reservation);
      next = match->end;
    }
    at = text.find(kHardware, next);
  }
  return found;
}

std::string normalizeDhcpMac(std::string_view mac) {
  std::string text = contracts::ToUpperASCII(contracts::TrimSpace(mac));
  std::replace(text.begin(), text.end(), '-', ':');
  // Only the length is checked. For example, "00-0c-29-ab-cd-ef" becomes "00:0C:29:AB:CD:EF",
  // which is 17 characters.
  return text.size() == 17 ? text : std::string();
}

std::string reservationBlock(std::string_view mac, std::string_view address) {
  std::string bare(mac);
  // The host line uses the MAC without colons.
  std::erase(bare, ':');
  // The leading newline starts the block on its own line. The trailing newline leaves the subnet's
  // closing brace on its own line.
  std::string block = "\n";
  for (const std::string& line : {contracts::Format(kReservationComment, mac), contracts::Format(kReservationHost, bare),
                                  contracts::Format(kReservationHardware, mac),
                                  contracts::Format(kReservationAddress, address)}) {
    block += line;
    block += '\n';
  }
  block += kReservationEnd;
  block += '\n';
  return block;
}

ReservationEdit editReservation(std::string_view text, std::string_view mac, std::string_view address) {
  ReservationEdit edit;
  for (const DhcpReservation& reservation : dhcpReservations(text)) {
    // The first reservation whose MAC normalises to `mac` wins. Later duplicates are left as they
    // are.
    if (normalizeDhcpMac(reservation.mac) != mac) continue;
    const std::string_view old = contracts::TrimSpace(reservation.address);
    // The same address gives only a note: changed stays false and text stays empty.
    if (old == address) {
      edit.note = contracts::Format(kReservationExists, mac, address);
      return edit;
    }
    // Only this value changes: the same address elsewhere, or inside a longer one, stays.
    edit.text.reserve(text.size() + address.size());
    // The splice happens by offset, so only this occurrence of the address is replaced.
    edit.text.append(text.substr(0, reservation.addressAt));
    edit.text.append(address);
    edit.text.append(text.substr(reservation.addressAt + reservation.address.size()));
    edit.changed = true;
    edit.note = contracts::Format(kReservationUpdated, old, address, mac);
    return edit;
  }
  // When no reservation has the MAC, the block goes just before the closing brace of the first
  // closed subnet that holds the address.
  for (const SubnetBlock& block : subnetBlocks(text)) {
    if (!block.closed() || !ipInSubnet(address, block.network, block.mask)) continue;
    const std::string inserted = reservationBlock(mac, address);
    edit.text.reserve(text.size() + inserted.size());
    edit.text.append(text.substr(0, block.closeBrace));
    edit.text.append(inserted);
    edit.text.append(text.substr(block.closeBrace));
    edit.changed = true;
    edit.note = contracts::Format(kReservationAdded, address, mac);
    return edit;
  }
  // When no subnet holds the address, the result is unchanged with an empty note.
  return edit;
}

contracts::Result<std::string> applyVMwareDhcpReservation(const System& system, std::string_view mac,
                                                          std::string_view address) {
  const std::string path = vmxdhcpConfPath(system);
  // The error names the PROGRAMDATA value, so the message shows where the file was looked for.
  if (path.empty()) return contracts::Errorf(kNoDhcpConf, system.environmentVariable("PROGRAMDATA"));
  auto text = system.readFile(path);
  if (!text.ok()) return text.error();
  const std::string normalized = normalizeDhcpMac(mac);
  if (normalized.empty()) return contracts::Errorf(kBadMac, mac);
  ReservationEdit edit = editReservation(*text, normalized, address);
  // When nothing changes, the note is returned and the file is neither backed up nor written.
  if (!edit.changed) return std::move(edit.note);
  // The copy is a courtesy: without it the edit still goes ahead.
  (void)backupOnce(system, path);
  // The whole edited text replaces the file. A write error is passed on unchanged.
  if (auto written = system.replaceFile(path, edit.text); !written.ok()) return written.error();
  return std::move(edit.note);
}

VMNetworkOutcome verifyDhcpReservation(const System& system, std::string_view mac, std::string_view address) {
  const std::string path = vmxdhcpConfPath(system);
  if (path.empty()) return {false, std::string(kReadBackNoDhcpConf)};
  auto text = system.readFile(path);
  if (!text.ok()) return {false, std::string(kReadBackDhcpFailed) + text.error().message()};
  const std::string normalized = normalizeDhcpMac(mac);
  if (normalized.empty()) return {false, contracts::Format(kBadMac, mac)};
  std::optional<std::string_view> last;
  for (const DhcpReservation& reservation : dhcpReservations(*text)) {
    if (normalizeDhcpMac(reservation.mac) != normalized) continue;
    // This compares the raw string exactly, untrimmed, whereas editReservation trims the old value
    // before comparing.
    if (reservation.address == address) return {true, ""};
    // This keeps the last differing address reserved for the MAC, for the message.
    last = reservation.address;
  }
  if (last) return {false, contracts::Format(kReservedElsewhere, *last, address)};
  // The message shows the MAC as the caller gave it.
  return {false, contracts::Format(kNoReservation, mac)};
}

}  // namespace talvex::vm::detail
