// The card changes of one VM: a VMware .vmx switched to a host-only VMnet with a fixed MAC and read
// back, and a VirtualBox VM's first card attached to the host's first host-only adapter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "vm/guest_network.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// One wanted .vmx setting.
struct VMXKV {
  std::string Key;
  std::string Value;
};

// Whether a VM's status text means running: it holds "运行", or is "on", "running", "started",
// "poweredon" or "powered on" (trimmed, any case).
bool vmRunning(std::string_view status);

// The settings of card `card` for VMnet `vmnetID`, in the order they are appended; the static
// address pair only with a MAC.
std::vector<VMXKV> vmxNetworkSettings(int card, int vmnetID, std::string_view mac);

struct VMXRewrite {
  std::string text;
  bool changed = false;
};

// `text` with every live line of a wanted key (any case) set to its value, keeping the line's
// indentation, its key as written and its "\r"; the wanted keys no line holds are appended, each
// followed by `lineEnd`. Comment lines are never touched.
VMXRewrite setVMXKeysInPlace(std::string_view text, const std::vector<VMXKV>& wanted, std::string_view lineEnd);

// Switches the .vmx's card to VMnet `vmnetID` (and the static `mac`, when given). Writes only when
// something changes: first the one-time backup beside it, then the new text swapped in whole, so
// a failure or a crash leaves the old file.
contracts::Status writeVMXNetwork(const System& system, const std::string& path, int vmnetID, std::string_view mac);

// Reads the .vmx back: connection type, VMnet and, with a MAC, address type and address.
VMNetworkOutcome verifyVMXNetwork(const System& system, const std::string& path, int vmnetID, std::string_view mac);

// The first "Name:" of "VBoxManage list hostonlyifs"; "" when none or when the run fails.
std::string firstHostOnlyAdapterName(const System& system, const std::string& vboxManagePath);

// Attaches the VM's first card to the first host-only adapter; refused for a running VM.
VMNetworkOutcome configureVirtualBoxNIC(const System& system, const contracts::VMInstance& vm);

}  // namespace talvex::vm::detail
