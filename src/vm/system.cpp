// The VM scans' seams: the portable defaults and the process-wide set.
#include "vm/system.hpp"

#include <utility>

#include "platform/code_page.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/home_folder.hpp"
#include "vm/detail/default_discovery.hpp"

namespace talvex::vm {

System PortableSystem() {
  System system;
  system.registryString = [](std::string_view, std::string_view) { return std::string(); };
  system.hyperVPresent = [] { return false; };
  system.readFile = [](std::string_view path) { return platform::ReadFile(path); };
  system.listFolder = [](std::string_view path) { return platform::ListFolder(path); };
  system.fileExists = [](std::string_view path) { return platform::FileExists(path); };
  system.environmentVariable = [](std::string_view name) { return platform::EnvironmentVariable(name); };
  system.homeFolder = [] { return platform::HomeFolder(); };
  system.now = [] { return std::chrono::steady_clock::now(); };
  system.codePageToUtf8 = [](std::uint32_t codePage, std::string_view bytes) {
    return platform::CodePageToUtf8(codePage, bytes);
  };
  return system;
}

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
  return system;
}

void SetDefaultSystem(System system) { detail::ReplaceDefaultDiscovery(std::make_shared<Discovery>(std::move(system))); }

System DefaultSystem() { return detail::DefaultDiscovery()->system(); }

}  // namespace talvex::vm
