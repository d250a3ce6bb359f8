// The VMware scan's three sources and their merge.
#include "vm/detail/vmware_scan.hpp"

#include "contracts/text.hpp"
#include "core/vm_plan.hpp"
#include "platform/code_page.hpp"
#include "platform/files.hpp"
#include "vm/detail/vm_patterns.hpp"
#include "vm/detail/vmx_lines.hpp"
#include "vm/tools.hpp"

namespace talvex::vm::detail {
namespace {

// The text from the last "." after the last slash or backslash.
std::string_view extensionOf(std::string_view path) {
  // Only the last path component is searched, so a dot in a folder name ("VMs.old\guest") is never
  // taken for an extension. The "." is kept: "Guest.VMX" gives ".VMX", which searchFolder compares
  // with ".vmx" in any case.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The file name without its last extension: "C:\VMs\Ubuntu 22.04.vmx" gives "Ubuntu 22.04", and a
// name without a dot comes back whole. scanVMware uses it as the VM's name.
std::string_view stemOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Depth first, with `found` shared across the recursion. The cap is tested before each entry, so
// the result never grows past kFolderSearchCap. A folder that cannot be listed adds nothing.
// Starting at depth 1 with kFolderSearchDepth 4, folders at depths 2 to 4 are entered, and files
// as deep as depth 4 are found.
void searchFolder(const System& system, const std::string& folder, int depth, std::vector<std::string>& found) {
  auto entries = system.listFolder(folder);
  if (!entries.ok()) return;
  for (const platform::FolderEntry& entry : *entries) {
    if (found.size() >= kFolderSearchCap) return;
    const std::string path = platform::JoinPath(folder, entry.name);
    if (entry.isFolder) {
      if (depth < kFolderSearchDepth) searchFolder(system, path, depth + 1, found);
      continue;
    }
    if (contracts::EqualFoldASCII(extensionOf(entry.name), ".vmx")) found.push_back(path);
  }
}

// Blank groups are dropped so an empty inventory entry never becomes a candidate. Repeats are kept
// and left to scanVMware's key set.
void appendTrimmed(std::vector<std::string>& out, const std::vector<std::string_view>& groups) {
  for (std::string_view group : groups) {
    const std::string_view path = contracts::TrimSpace(group);
    if (!path.empty()) out.emplace_back(path);
  }
}

}  // namespace

// vmrun prints a header line starting "total running" (any case), which is skipped. Every other
// non-blank line is taken as a path. `keys` holds the normalised forms so that scanVMware can mark
// a VM as running when it was found under another spelling.
VMwareRunning runningVMware(const System& system) {
  VMwareRunning running;
  const std::string vmrun = vmwareTool(system, "vmrun.exe");
  if (vmrun.empty()) return running;
  const platform::ChildProcessResult run = runTool(system, vmrun, {"-T", "ws", "list"});
  if (!run.status.ok()) return running;
  for (std::string_view line : contracts::Split(run.output, "\n")) {
    line = contracts::TrimSpace(line);
    if (line.empty() || contracts::HasPrefixFoldASCII(line, "total running")) continue;
    running.paths.emplace_back(line);
    running.keys.insert(core::NormalizeVMPath(line));
  }
  return running;
}

std::vector<std::string> inventoryPaths(const System& system) {
  const std::string appData = system.environmentVariable("APPDATA");
  if (appData.empty()) return {};
  auto bytes = system.readFile(platform::JoinPath(platform::JoinPath(appData, "VMware"), "inventory.vmls"));
  if (!bytes.ok()) return {};
  std::string text = std::move(*bytes);
  // When the text declares GBK, it is converted to UTF-8 before the path patterns are applied.
  if (declaresGbk(text)) {
    // Without a valid conversion the bytes are taken as they are.
    if (std::optional<std::string> decoded = system.codePageToUtf8(platform::kCodePageGbk, text)) {
      text = std::move(*decoded);
    }
  }
  // Config-entry paths come before XML-form paths. That order counts, because scanVMware keeps the
  // first spelling of each VM.
  std::vector<std::string> paths;
  appendTrimmed(paths, inventoryConfigPaths(text));
  appendTrimmed(paths, inventoryXmlPaths(text));
  return paths;
}

std::vector<std::string> folderVMXPaths(const System& system, const std::string& folder) {
  std::vector<std::string> found;
  searchFolder(system, folder, 1, found);
  return found;
}

std::string vmxMacOf(const System& system, std::string_view path) {
  // A path with a NUL in it (from a garbled tool output) would name another file to the system.
  if (path.find('\0') != std::string_view::npos) return {};
  auto text = system.readFile(path);
  return text.ok() ? vmxMac(*text) : std::string();
}

std::vector<Instance> scanVMware(const System& system) {
  VMwareRunning running = runningVMware(system);
  // Candidates are gathered in priority order: running VMs, then the inventory, then
  // Documents\Virtual Machines, then home\Virtual Machines. When two paths normalise to one key,
  // the earlier path supplies Path and Name.
  std::vector<std::string> candidates = std::move(running.paths);
  for (std::string& path : inventoryPaths(system)) candidates.push_back(std::move(path));
  const std::string home = system.homeFolder();
  if (!home.empty()) {
    const std::string documents = platform::JoinPath(platform::JoinPath(home, "Documents"), "Virtual Machines");
    for (const std::string& folder : {documents, platform::JoinPath(home, "Virtual Machines")}) {
      for (std::string& path : folderVMXPaths(system, folder)) candidates.push_back(std::move(path));
    }
  }

  std::vector<Instance> vms;
  std::set<std::string> taken;
  for (const std::string& path : candidates) {
    std::string key = core::NormalizeVMPath(path);
    // An empty key or a key already taken skips the path, so each VM appears once.
    if (key.empty() || !taken.insert(key).second) continue;
    Instance vm;
    // Running must be read before `key` is moved into ID.
    vm.Running = running.keys.contains(key);
    vm.ID = std::move(key);
    vm.Name = std::string(stemOf(path));
    vm.Provider = "vmware";
    vm.Path = path;
    // Each kept VM's .vmx is read once here; an unreadable file leaves Mac empty.
    vm.Mac = vmxMacOf(system, path);
    vms.push_back(std::move(vm));
  }
  return vms;
}

}  // namespace talvex::vm::detail
