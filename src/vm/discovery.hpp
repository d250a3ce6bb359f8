// VM discovery: the VMware, VirtualBox and Hyper-V guests of this host as VMInstance records. Only
// the tools' answers and the products' files are read; nothing is written, and no scan fails: a
// missing tool, a failed or timed-out run, an unreadable file or folder makes that source (or that
// VM's MAC) contribute nothing.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "contracts/models.hpp"
#include "vm/system.hpp"

namespace talvex::vm {

namespace detail {
class HyperVCache;
}

// How long a Hyper-V answer is reused by Scan, counted from the start of the query behind it.
inline constexpr std::chrono::seconds kHyperVCacheLife{10};

// The scans over one set of seams, with the Hyper-V cache that belongs to them. Safe from several
// threads at once: the Hyper-V query runs under one lock from the cache test until its answer is
// stored (PowerShell included, up to 8 s), so a second caller normally takes the cached answer.
// Each tool run blocks its caller for up to 8 s.
class Discovery {
 public:
  // Empty seams of `system` are filled as Completed does.
  explicit Discovery(System system);
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // VMware, then VirtualBox, then Hyper-V, sorted by SortInstances; the Hyper-V answer comes from the
  // cache while its query began less than kHyperVCacheLife ago.
  std::vector<contracts::VMInstance> Scan();
  // The same, asking Hyper-V again and storing the answer as the cache.
  std::vector<contracts::VMInstance> ScanFresh();

  const System& system() const { return system_; }

 private:
  std::vector<contracts::VMInstance> scan(bool allowCache);

  const System system_;
  const std::unique_ptr<detail::HyperVCache> hyperV_;
};

// The process-wide scans over DefaultSystem(), with one Hyper-V cache for the whole process.
std::vector<contracts::VMInstance> Scan();
std::vector<contracts::VMInstance> ScanFresh();

// Stable sort by Provider in byte order ("hyperv", "virtualbox", "vmware"), then by the ASCII
// lower-cased Name.
void SortInstances(std::vector<contracts::VMInstance>& vms);

}  // namespace talvex::vm
