// The merged scans, the process-wide ones and their order.
#include "vm/discovery.hpp"

#include <algorithm>
#include <utility>

#include "contracts/text.hpp"
#include "vm/detail/default_discovery.hpp"
#include "vm/detail/hyperv_scan.hpp"
#include "vm/detail/virtualbox_scan.hpp"
#include "vm/detail/vmware_scan.hpp"

namespace talvex::vm {

Discovery::Discovery(System system)
    : system_(Completed(std::move(system))), hyperV_(std::make_unique<detail::HyperVCache>()) {}

Discovery::~Discovery() = default;

std::vector<contracts::VMInstance> Discovery::Scan() { return scan(true); }

std::vector<contracts::VMInstance> Discovery::ScanFresh() { return scan(false); }

// The providers' instances are collected in scan order, then reordered by SortInstances.
// allowCache false makes the Hyper-V cache query again and store the fresh answer.
std::vector<contracts::VMInstance> Discovery::scan(bool allowCache) {
  std::vector<contracts::VMInstance> vms;
  for (const detail::Instance& hit : detail::scanVMware(system_)) vms.push_back(detail::ToVMInstance(hit));
  for (const detail::Instance& hit : detail::scanVirtualBox(system_)) vms.push_back(detail::ToVMInstance(hit));
  for (const detail::Instance& hit : hyperV_->Scan(system_, allowCache, kHyperVCacheLife)) {
    vms.push_back(detail::ToVMInstance(hit));
  }
  SortInstances(vms);
  return vms;
}

// Both process-wide calls go through DefaultDiscovery, so they share its one Hyper-V cache.
std::vector<contracts::VMInstance> Scan() { return detail::DefaultDiscovery()->Scan(); }

std::vector<contracts::VMInstance> ScanFresh() { return detail::DefaultDiscovery()->ScanFresh(); }

// Index pairs are sorted instead of the records, so each VMInstance is moved only once, at the
// end. stable_sort keeps scan order for equal keys: "Dev" and "dev" from the same provider stay in
// the order they were found.
void SortInstances(std::vector<contracts::VMInstance>& vms) {
  // Lower-cased once per VM rather than at every comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(vms.size());
  for (std::size_t i = 0; i < vms.size(); ++i) keys.emplace_back(contracts::ToLowerASCII(vms[i].Name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const std::string& providerA = vms[a.second].Provider;
    const std::string& providerB = vms[b.second].Provider;
    if (providerA != providerB) return providerA < providerB;
    return a.first < b.first;
  });
  std::vector<contracts::VMInstance> sorted;
  sorted.reserve(vms.size());
  // Every index appears exactly once in keys, so each record is moved from exactly once.
  for (const auto& key : keys) sorted.push_back(std::move(vms[key.second]));
  vms = std::move(sorted);
}

}  // namespace talvex::vm
