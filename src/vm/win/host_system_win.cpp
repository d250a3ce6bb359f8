// The seams of a Windows host: the system's runner, the machine registry and the system's PowerShell.
#include "vm/system.hpp"

#include <string>
#include <string_view>

#include "platform/system_tools.hpp"
#include "winapi/process.hpp"
#include "winapi/registry.hpp"

namespace talvex::vm {

System HostSystem() {
  System system = PortableSystem();
  // A tool started inside someone else's job gets no job of its own on Windows 7; the runner then
  // ends its tree by process ID at the limit.
  system.runner = platform::SystemChildProcessRunner(winapi::KillTree);
  system.registryString = [](std::string_view key, std::string_view value) {
    return winapi::RegistryString(key, value);
  };
  system.hyperVPresent = [] {
    return winapi::RegistryKeyExists("SYSTEM\\CurrentControlSet\\Services\\vmms") ||
           winapi::RegistryKeyExists("SYSTEM\\CurrentControlSet\\Services\\vmcompute");
  };
  // By full path, and the 64-bit one from a 32-bit process: the Hyper-V module lives there only.
  // A system that cannot name its Windows folder keeps the bare name.
  if (std::string folder = platform::SystemToolFolder(); !folder.empty()) {
    system.powershellPath = platform::SystemToolPath(folder, "powershell.exe");
    system.systemToolFolder = folder;
  }
  return system;
}

}  // namespace talvex::vm
