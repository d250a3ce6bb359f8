// The system's host for network repair: the platform's runner, the system tool folder and the
// registry write of the Windows layer.
#include "platform/system_tools.hpp"
#include "repair/detail/steps.hpp"
#include "repair/repair.hpp"
#include "winapi/os_info.hpp"
#include "winapi/process.hpp"
#include "winapi/registry.hpp"

namespace talvex::repair {

namespace detail {

std::string system32() {
  std::string folder = platform::SystemToolFolder();
  if (!folder.empty()) return folder;
  return platform::SystemToolFolderFor("C:\\Windows", winapi::ProcessIsWow64());
}

}  // namespace detail

Host SystemHost() {
  Host host;
  host.runner = platform::SystemChildProcessRunner(&winapi::KillTree);
  host.toolFolder = detail::system32();
  host.setMachineDword = &winapi::SetRegistryDword;
  return host;
}

std::vector<Step> Plan() { return Plan(detail::system32()); }

std::vector<Result> Run() { return Run(SystemHost()); }

}  // namespace talvex::repair
