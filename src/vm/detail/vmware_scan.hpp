// The VMware scan: the VMs vmrun lists as running, the VMs of the user's inventory and the .vmx
// files of the default folders, merged with the first occurrence of each normalised path winning.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vm/detail/instance.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// The search of one default folder stops once it holds this many paths.
inline constexpr std::size_t kFolderSearchCap = 4000;
// The start folder is depth 1; folders are entered below this depth (three levels below the start).
inline constexpr int kFolderSearchDepth = 4;

struct VMwareRunning {
  std::vector<std::string> paths;  // as vmrun printed them, trimmed
  std::set<std::string> keys;      // the same through NormalizeVMPath
};

// "vmrun -T ws list"; nothing when vmrun is not installed or its run fails.
VMwareRunning runningVMware(const System& system);

// The paths the inventory file "%APPDATA%\VMware\inventory.vmls" names, in its two forms.
std::vector<std::string> inventoryPaths(const System& system);

// The .vmx files (any letter case) in `folder` and three levels below, in name order, depth first.
std::vector<std::string> folderVMXPaths(const System& system, const std::string& folder);

// The MAC of the .vmx at `path`; "" when it cannot be read.
std::string vmxMacOf(const System& system, std::string_view path);

std::vector<Instance> scanVMware(const System& system);

}  // namespace talvex::vm::detail
