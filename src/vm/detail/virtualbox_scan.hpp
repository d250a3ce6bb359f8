// The VirtualBox scan: "VBoxManage list vms", with the running ones from "list runningvms".
#pragma once

#include <vector>

#include "vm/detail/instance.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// Nothing when VBoxManage is not installed or "list vms" fails; a failed "list runningvms" only
// means none is running. Lines not of the form `"name" {uuid}` are skipped.
std::vector<Instance> scanVirtualBox(const System& system);

}  // namespace talvex::vm::detail
