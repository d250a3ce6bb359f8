// FakeHost: the seams of a VM scan over a temporary folder (home and APPDATA), a scripted runner,
// a scripted registry and installed-tool list, a hand-moved clock and paths made unreadable.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "support/temp_folder.hpp"
#include "vm/scripted_runner.hpp"
#include "vm/system.hpp"

namespace talvex::vm::test {

inline constexpr const char* kVmrun = "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe";
inline constexpr const char* kVBoxManage = "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe";
inline constexpr const char* kPowerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

inline const std::vector<std::string> kVmrunList = {"-T", "ws", "list"};
inline const std::vector<std::string> kListVMs = {"list", "vms"};
inline const std::vector<std::string> kListRunning = {"list", "runningvms"};

class FakeHost {
  // First, so the folders below are named after it.
  talvex::test::TempFolder root_{"vm"};

 public:
  FakeHost() {
    std::filesystem::create_directories(talvex::test::PathOf(home()));
    std::filesystem::create_directories(talvex::test::PathOf(appData()));
  }

  std::string home() const { return root_.File("home"); }
  std::string appData() const { return root_.File("appdata"); }
  // The home folder's "Virtual Machines" and "Documents/Virtual Machines".
  std::string vmFolder() const { return platform::JoinPath(home(), "Virtual Machines"); }
  std::string documentsVMFolder() const {
    return platform::JoinPath(platform::JoinPath(home(), "Documents"), "Virtual Machines");
  }
  std::string inventory() const { return platform::JoinPath(platform::JoinPath(appData(), "VMware"), "inventory.vmls"); }

  // Writes `content` at `path`, creating its folders.
  static void Write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(talvex::test::PathOf(path).parent_path());
    talvex::test::WriteFile(path, content);
  }

  void InstallVmrun() { installed.insert(kVmrun); }
  void InstallVBoxManage() { installed.insert(kVBoxManage); }

  // Every seam but the clock reads this object at the time of the call.
  System system() {
    System system;
    system.runner = runner;
    system.registryString = [this](std::string_view key, std::string_view value) {
      const auto found = registry.find(std::string(key) + "|" + std::string(value));
      return found == registry.end() ? std::string() : found->second;
    };
    system.hyperVPresent = [this] { return hyperV; };
    system.powershellPath = kPowerShell;
    system.readFile = [this](std::string_view path) -> contracts::Result<std::string> {
      if (unreadable.contains(std::string(path))) return contracts::Error("open " + std::string(path) + ": denied");
      return platform::ReadFile(path);
    };
    system.listFolder = [this](std::string_view path) -> contracts::Result<std::vector<platform::FolderEntry>> {
      if (unreadable.contains(std::string(path))) return contracts::Error("opendir " + std::string(path) + ": denied");
      return platform::ListFolder(path);
    };
    system.fileExists = [this](std::string_view path) {
      return installed.contains(std::string(path)) || platform::FileExists(path);
    };
    system.environmentVariable = [this](std::string_view name) {
      return name == "APPDATA" ? appDataVariable : std::string();
    };
    system.homeFolder = [this] { return homeVariable; };
    system.now = [this] { return clock; };
    // Code pages stay the platform's, so the GBK cases decode for real.
    return Completed(std::move(system));
  }

  std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
  std::map<std::string, std::string> registry;  // "key|value" → text
  std::set<std::string> installed;
  std::set<std::string> unreadable;
  bool hyperV = false;
  std::chrono::steady_clock::time_point clock{};
  std::string appDataVariable = appData();
  std::string homeVariable = home();
};

}  // namespace talvex::vm::test
