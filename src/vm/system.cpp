// The VM scans' seams: the portable defaults and the process-wide set.
#include "vm/system.hpp"

#include <thread>
#include <utility>

#include "platform/code_page.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/home_folder.hpp"
#include "vm/detail/default_discovery.hpp"

namespace talvex::vm {

// Each file, folder, environment, clock, code-page, interface and ARP seam forwards straight to
// the platform package. The runner stays null, the registry lookup returns "", Hyper-V is reported
// absent, and powershellPath and systemToolFolder keep the struct's defaults.
System PortableSystem() {
  System system;
  system.registryString = [](std::string_view, std::string_view) { return std::string(); };
  system.hyperVPresent = [] { return false; };
  system.readFile = [](std::string_view path) { return platform::ReadFile(path); };
  system.listFolder = [](std::string_view path) { return platform::ListFolder(path); };
  system.fileExists = [](std::string_view path) { return platform::FileExists(path); };
  system.environmentVariable = [](std::string_view name) { return platform::EnvironmentVariable(name); };
  system.homeFolder = [] { return platform::HomeFolder(); };
  // The steady clock is used because only differences matter. The wall-clock stamps come from
  // wallNow instead.
  system.now = [] { return std::chrono::steady_clock::now(); };
  system.codePageToUtf8 = [](std::uint32_t codePage, std::string_view bytes) {
    return platform::CodePageToUtf8(codePage, bytes);
  };
  // A path counts as a folder only when no file exists there and listing it succeeds.
  system.isFolder = [](std::string_view path) { return !platform::FileExists(path) && platform::ListFolder(path).ok(); };
  system.replaceFile = [](std::string_view path, std::string_view bytes) {
    // Goes through the platform's atomic write with default access, so a failed replace leaves the
    // old content in place.
    return platform::WriteFileAtomic(path, bytes, platform::Access::kDefault);
  };
  system.writeFile = [](std::string_view path, std::string_view bytes) { return platform::WriteFile(path, bytes); };
  system.listInterfaces = [] { return platform::ListNetworkInterfaces(); };
  system.arpLookup = [](std::string_view ipv4) { return platform::ArpLookup(ipv4); };
  system.wallNow = [] { return contracts::Now(); };
  // Blocks the calling thread for the whole duration.
  system.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  return system;
}

// Fills each empty function seam, and an empty powershellPath, from a freshly built
// PortableSystem. Each portable member is moved at most once, so the moves do not clash. The
// runner and systemToolFolder are left as given: the portable runner is null anyway, and an empty
// tool folder means bare names.
System Completed(System system) {
  System portable = PortableSystem();
  if (!system.registryString) system.registryString = std::move(portable.registryString);
  if (!system.hyperVPresent) system.hyperVPresent = std::move(portable.hyperVPresent);
  if (system.powershellPath.empty()) system.powershellPath = std::move(portable.powershellPath);
  if (!system.readFile) system.readFile = std::move(portable.readFile);
  if (!system.listFolder) system.listFolder = std::move(portable.listFolder);
  if (!system.fileExists) system.fileExists = std::move(portable.fileExists);
  if (!system.environmentVariable) system.environmentVariable = std::move(portable.environmentVariable);
  if (!system.homeFolder) system.homeFolder = std::move(portable.homeFolder);
  if (!system.now) system.now = std::move(portable.now);
  if (!system.codePageToUtf8) system.codePageToUtf8 = std::move(portable.codePageToUtf8);
  if (!system.isFolder) system.isFolder = std::move(portable.isFolder);
  if (!system.replaceFile) system.replaceFile = std::move(portable.replaceFile);
  if (!system.writeFile) system.writeFile = std::move(portable.writeFile);
  if (!system.listInterfaces) system.listInterfaces = std::move(portable.listInterfaces);
  if (!system.arpLookup) system.arpLookup = std::move(portable.arpLookup);
  if (!system.wallNow) system.wallNow = std::move(portable.wallNow);
  if (!system.sleep) system.sleep = std::move(portable.sleep);
  return system;
}

// Wraps the seams in a new Discovery owned by a shared pointer and installs it as the default.
// Scans that already hold the old Discovery keep it alive.
void SetDefaultSystem(System system) { detail::ReplaceDefaultDiscovery(std::make_shared<Discovery>(std::move(system))); }

// Returns a copy of the seams held by the current default Discovery.
System DefaultSystem() { return detail::DefaultDiscovery()->system(); }

}  // namespace talvex::vm
