// System: everything the VM scans learn from the host, as one record of seams, so the scans are
// portable and their tests script the tools, the registry, the files and the clock.
//
// The portable parts (files, folders, environment, home folder, clocks, sleeping, code pages, the
// interface list and ARP) default to the platform package. The Windows-only parts (the child-process runner, the registry lookup, the
// Hyper-V key test, PowerShell's full path) have inert portable defaults: no runner (every tool run
// fails), no registry values, no Hyper-V, "powershell.exe". HostSystem() fills them with the running
// system's, and is what the package-level scans use unless a test replaces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "contracts/time.hpp"
#include "platform/child_process.hpp"
#include "platform/folder_listing.hpp"
#include "platform/network_interfaces.hpp"

namespace talvex::vm {

struct System {
  // Runs vmrun, VBoxManage and PowerShell; null means every run fails.
  std::shared_ptr<platform::ChildProcessRunner> runner;
  // A string value under HKEY_LOCAL_MACHINE (64-bit view, then 32-bit, then none); "" when missing.
  std::function<std::string(std::string_view key, std::string_view value)> registryString;
  // Whether "SYSTEM\CurrentControlSet\Services\vmms" or "...\vmcompute" opens (64-bit view).
  std::function<bool()> hyperVPresent;
  // The program run for Get-VM.
  std::string powershellPath = "powershell.exe";
  // Where netsh and sc are run from (platform::SystemToolFolder()); empty: by bare name.
  std::string systemToolFolder;
  std::function<contracts::Result<std::string>(std::string_view path)> readFile;
  std::function<contracts::Result<std::vector<platform::FolderEntry>>(std::string_view path)> listFolder;
  std::function<bool(std::string_view path)> fileExists;
  std::function<std::string(std::string_view name)> environmentVariable;
  std::function<std::string()> homeFolder;
  // Only differences matter: the Hyper-V answer is reused for 10 s.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<std::optional<std::string>(std::uint32_t codePage, std::string_view bytes)> codePageToUtf8;

  // The configuration's seams: what it writes, the host's adapters, ARP and time.
  std::function<bool(std::string_view path)> isFolder;
  // Replaces the file's content in one step: a temporary file beside it, flushed, then swapped in
  // keeping the file's access list; when it fails the file is as it was.
  std::function<contracts::Status(std::string_view path, std::string_view bytes)> replaceFile;
  // Creates or truncates a file and writes it (the one-time ".talvex-bak" copies).
  std::function<contracts::Status(std::string_view path, std::string_view bytes)> writeFile;
  std::function<contracts::Result<std::vector<platform::NetworkInterface>>()> listInterfaces;
  // Blocks until the answer or the system's time-out; called from several threads at once.
  std::function<std::optional<platform::MacAddress>(std::string_view ipv4)> arpLookup;
  // Wall-clock time for the stamps shown to the user (CheckedAt, ConfiguredAt).
  std::function<contracts::Time()> wallNow;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The platform's files, folders, environment, home folder, steady clock and code pages, with the
// inert Windows-only parts described above.
System PortableSystem();

// PortableSystem() with, on Windows, the system's runner (ending a tree the job object cannot hold
// with winapi::KillTree), the HKEY_LOCAL_MACHINE lookups of winapi and PowerShell by the system-tool
// rule (the 64-bit one also from a 32-bit process). Elsewhere PortableSystem() itself.
System HostSystem();

// `system` with every empty seam filled from PortableSystem(), so a caller may set only some.
System Completed(System system);

// Replaces the seams of the package-level Scan and ScanFresh (and a fresh Hyper-V cache with
// them), for tests. Safe from any thread; scans already running finish with the seams they started
// with.
void SetDefaultSystem(System system);
// The seams Scan and ScanFresh use now (HostSystem() until SetDefaultSystem is called).
System DefaultSystem();

}  // namespace talvex::vm
