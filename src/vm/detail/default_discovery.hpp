// The process-wide Discovery behind Scan, ScanFresh and DefaultSystem.
#pragma once

#include <memory>

#include "vm/discovery.hpp"

namespace talvex::vm::detail {

// The current one; made over HostSystem() on first use. Callers keep the pointer for the
// length of their scan, so a replacement never pulls the seams from under a running scan.
std::shared_ptr<Discovery> DefaultDiscovery();
void ReplaceDefaultDiscovery(std::shared_ptr<Discovery> discovery);

}  // namespace talvex::vm::detail
