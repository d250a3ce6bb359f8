// VMware's DHCP configuration ("vmnetdhcp.conf", ISC dhcpd syntax) as the host-only set-up and the
// guest reservations both read it: where the file is, its subnet blocks, the address test, the
// one-time backup beside an edited file and the restart of the DHCP service that rereads it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// The name every edited file's untouched copy gets after its own.
inline constexpr std::string_view kBackupSuffix = ".talvex-bak";

// `vmnetdhcp.conf` in the "VMware" folder of %PROGRAMDATA%, then of %ALLUSERSPROFILE% (each only
// when set); the first that exists and is not a folder; "" when none.
std::string vmxdhcpConfPath(const System& system);

// Whether `address` lies in `network`/`mask`; false unless all three are dotted IPv4 addresses
// (four decimal parts of one to three digits, each 0 to 255).
bool ipInSubnet(std::string_view address, std::string_view network, std::string_view mask);

// One match of `(?m)^\s*subnet\s+(IPv4)\s+netmask\s+(IPv4)\s*\{` (IPv4 being
// \d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}), with its body up to the matching "}".
struct SubnetBlock {
  std::string_view network;  // group 1
  std::string_view mask;     // group 2
  std::size_t openBrace = 0;                       // offset of the block line's "{"
  std::size_t closeBrace = std::string_view::npos;  // offset of the matching "}"; npos: unclosed

  bool closed() const noexcept { return closeBrace != std::string_view::npos; }
  // The text between the braces; empty for an unclosed block.
  std::string_view body(std::string_view text) const;
};

// Every subnet line of `text` in order, closed or not. The closing brace is found by counting every
// "{" and "}" after the opening one, inside comments and quotes too: the "}" that brings the count
// back from 1 closes the block. Linear in the text.
std::vector<SubnetBlock> subnetBlocks(std::string_view text);

// Copies `path` to path + ".talvex-bak" unless that already exists (an existing backup is never
// overwritten). Returns the copy's failure; callers decide whether it matters.
contracts::Status backupOnce(const System& system, const std::string& path);

// Reads the whole source and writes it to the target.
contracts::Status copyFile(const System& system, const std::string& source, const std::string& target);

// Restarts VMware's DHCP service so that it rereads its file: for "VMnetDHCP", then "VMware DHCP
// Service", `sc stop` (its result ignored), then `sc query` until its STATE line reads 1 (STOPPED),
// at most kDhcpStopWait, ending at once when the query fails, then `sc start`; the first start that
// succeeds is success. Otherwise "sc start %s 失败：%s" (the last name, its trimmed output, or the
// run's error when the output is empty).
contracts::Status restartVMwareDHCP(const System& system);

inline constexpr std::chrono::milliseconds kDhcpStopWait{10000};
inline constexpr std::chrono::milliseconds kDhcpStopPoll{250};

}  // namespace talvex::vm::detail
