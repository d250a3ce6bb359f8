// One fresh VM scan of a busy VMware host: 500 .vmx files in the default folders (up to three
// levels below them), an inventory naming every one in other letter case with backslashes, vmrun
// listing 100 as running, and VirtualBox and Hyper-V answering, all through an instant runner.
// Prints the median of 10 ScanFresh calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_stats.hpp"
#include "contracts/text.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "vm/discovery.hpp"

namespace {

constexpr int kVMs = 500;
constexpr int kRunning = 100;
constexpr int kRuns = 10;

constexpr const char* kVmrun = "C:\\Program Files\\VMware\\VMware Workstation\\vmrun.exe";
constexpr const char* kVBoxManage = "C:\\Program Files\\Oracle\\VirtualBox\\VBoxManage.exe";

// Answers every run at once from a table keyed by program and first argument.
class InstantRunner : public talvex::platform::ChildProcessRunner {
 public:
  void Answer(std::string program, std::string firstArgument, std::string output) {
    answers_[{std::move(program), std::move(firstArgument)}] = std::move(output);
  }
  talvex::platform::ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                           std::chrono::milliseconds) override {
    talvex::platform::ChildProcessResult result;
    const std::string key = arguments.size() > 1 && arguments[0] == "list" ? arguments[1] : arguments.front();
    const auto found = answers_.find({program, key});
    if (found == answers_.end()) {
      result.status = talvex::contracts::Error("not scripted");
      return result;
    }
    result.output = found->second;
    result.exitCode = 0;
    return result;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> answers_;
};

std::string vmxText(int i) {
  std::string text = ".encoding = \"UTF-8\"\r\nconfig.version = \"8\"\r\nvirtualHW.version = \"19\"\r\n";
  for (int line = 0; line < 60; ++line) text += "setting" + std::to_string(line) + " = \"value " + std::to_string(i) + "\"\r\n";
  char mac[32];
  std::snprintf(mac, sizeof mac, "00:0c:29:%02x:%02x:%02x", i >> 16 & 0xff, i >> 8 & 0xff, i & 0xff);
  text += "ethernet0.present = \"TRUE\"\r\nethernet0.generatedAddress = \"" + std::string(mac) + "\"\r\n";
  return text;
}

void write(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

int main() {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "talvex-vm-scan-bench";
  std::filesystem::remove_all(root);
  const std::filesystem::path home = root / "home";
  std::string inventory = ".encoding = \"UTF-8\"\n";
  std::string vmrunList = "Total running VMs: " + std::to_string(kRunning) + "\r\n";
  // This file system tells case apart, Windows' does not: the inventory's spelling is read back as
  // the file it names there, so every .vmx is read and parsed as on Windows.
  auto spelledAs = std::make_shared<std::unordered_map<std::string, std::string>>();
  for (int i = 0; i < kVMs; ++i) {
    const std::string name = "vm" + std::to_string(i);
    // Half three levels down in Documents, half one level down in the other folder.
    const std::filesystem::path vmx =
        i % 2 == 0 ? home / "Documents" / "Virtual Machines" / ("group" + std::to_string(i % 7)) /
                         ("team" + std::to_string(i % 5)) / name / (name + ".vmx")
                   : home / "Virtual Machines" / name / (name + ".vmx");
    write(vmx, vmxText(i));
    std::string shouted = talvex::contracts::ToUpperASCII(vmx.string());
    std::replace(shouted.begin(), shouted.end(), '/', '\\');
    (*spelledAs)[shouted] = vmx.string();
    inventory += "vmlist" + std::to_string(i + 1) + ".config = \"" + shouted + "\"\n";
    inventory += "vmlist" + std::to_string(i + 1) + ".DisplayName = \"" + name + "\"\n";
    if (i < kRunning) vmrunList += vmx.string() + "\r\n";
  }
  write(root / "appdata" / "VMware" / "inventory.vmls", inventory);

  auto runner = std::make_shared<InstantRunner>();
  runner->Answer(kVmrun, "-T", vmrunList);
  runner->Answer(kVBoxManage, "vms", "\"Ubuntu\" {11111111-2222-3333-4444-555555555555}\n");
  runner->Answer(kVBoxManage, "runningvms", "");
  runner->Answer("powershell.exe", "-NoProfile", "Lab|Running|{ABCDEF00-0000-0000-0000-000000000000}\r\n");

  talvex::vm::System system;
  system.runner = runner;
  system.hyperVPresent = [] { return true; };
  system.fileExists = [](std::string_view path) {
    return path == kVmrun || path == kVBoxManage || std::filesystem::exists(std::string(path));
  };
  const std::string appData = (root / "appdata").string();
  system.environmentVariable = [appData](std::string_view name) {
    return name == "APPDATA" ? appData : std::string();
  };
  system.homeFolder = [home] { return home.string(); };
  system.readFile = [spelledAs](std::string_view path) {
    const auto found = spelledAs->find(std::string(path));
    return talvex::platform::ReadFile(found == spelledAs->end() ? path : std::string_view(found->second));
  };
  talvex::vm::Discovery discovery(system);

  std::vector<double> ms;
  std::size_t found = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    found = discovery.ScanFresh().size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::filesystem::remove_all(root);
  if (found != kVMs + 2) {
    std::fprintf(stderr, "vm_scan_bench: found %zu VMs, expected %d\n", found, kVMs + 2);
    return 1;
  }
  std::printf("BENCH vm_scan_ms %.2f ms\n", talvex::bench::Median(ms));
  return 0;
}
