// The Hyper-V scan: Get-VM through PowerShell when Hyper-V is present, with its answer cached.
#pragma once

#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "vm/detail/instance.hpp"
#include "vm/system.hpp"

namespace talvex::vm::detail {

// The PowerShell arguments that print one "name|state|id" line per VM.
std::vector<std::string> hyperVQueryArguments();

// The VMs of Get-VM's lines; lines without exactly three "|" parts, or with an empty name or Id,
// are skipped.
std::vector<Instance> parseHyperVList(std::string_view output);

// The last Hyper-V answer and the time its query began; the lock is held over a whole scan.
class HyperVCache {
 public:
  // The cached list when `allowCache` and it was asked for less than `life` ago; else asks again
  // (nothing when Hyper-V is absent or PowerShell fails) and stores the answer.
  std::vector<Instance> Scan(const System& system, bool allowCache, std::chrono::steady_clock::duration life);

 private:
  std::mutex lock_;
  bool stored_ = false;
  std::chrono::steady_clock::time_point queriedAt_;
  std::vector<Instance> list_;
};

}  // namespace talvex::vm::detail
