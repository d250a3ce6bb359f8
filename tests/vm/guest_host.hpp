// GuestHost: FakeHost with what the guest configuration also reaches: a ProgramData folder holding
// VMware's vmnetdhcp.conf, a scripted ARP that counts its calls and their peak concurrency, a
// wall clock, a sleeper that only records, and every file replace and write recorded (a replace
// can be made to fail).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "vm/fake_host.hpp"

namespace talvex::vm::test {

inline constexpr const char* kSc = "sc.exe";

// The three sc runs of one service that a successful DHCP restart makes with the service stopped
// at once.
inline void ScriptDhcpRestart(ScriptedRunner& runner, bool startOK = true) {
  // Both service names get the same stop, query and start script. startOK sets the ok flag and the
  // text of both starts together, so a failed restart fails under either name. The failure test
  // quotes the text given for the second name.
  runner.Answer(kSc, {"stop", "VMnetDHCP"}, "STATE : 3  STOP_PENDING\r\n");
  runner.Answer(kSc, {"query", "VMnetDHCP"}, "        STATE              : 1  STOPPED\r\n");
  runner.Answer(kSc, {"start", "VMnetDHCP"}, startOK ? "STATE : 2  START_PENDING\r\n" : "[SC] StartService FAILED 1058\r\n",
                startOK);
  runner.Answer(kSc, {"stop", "VMware DHCP Service"}, "");
  runner.Answer(kSc, {"query", "VMware DHCP Service"}, "        STATE              : 1  STOPPED\r\n");
  runner.Answer(kSc, {"start", "VMware DHCP Service"}, startOK ? "" : "[SC] StartService FAILED 1060\r\n", startOK);
}

class GuestHost {
 public:
  // Creates the VMware folder under the fake ProgramData up front, so WriteDhcpConf and the code
  // under test can write vmnetdhcp.conf without creating directories.
  GuestHost() { std::filesystem::create_directories(talvex::test::PathOf(programData() + "/VMware")); }

  std::string programData() const { return host.home() + "-programdata"; }
  std::string dhcpConf() const { return platform::JoinPath(platform::JoinPath(programData(), "VMware"), "vmnetdhcp.conf"); }
  std::string vmx(std::string_view name) const { return platform::JoinPath(host.vmFolder(), std::string(name) + ".vmx"); }

  void WriteDhcpConf(std::string_view text) const { FakeHost::Write(dhcpConf(), text); }
  std::string Read(const std::string& path) const { return talvex::test::ReadFile(path); }

  // `mac` answers ARP for `address` (lower-case hex without separators is what the system gives).
  void Answers(const std::string& address, platform::MacAddress mac) {
    // lock_ guards arp_ and the recorded vectors because arpLookup is called from several threads
    // at once, as peakInFlight shows.
    std::lock_guard<std::mutex> hold(lock_);
    arp_[address] = mac;
  }

  System system() {
    System system = host.system();
    system.systemToolFolder = "";
    // Only APPDATA and PROGRAMDATA have values, and any other name reads as empty. PROGRAMDATA is
    // read from programDataVariable at call time, so a test may repoint it after system() was
    // taken.
    system.environmentVariable = [this](std::string_view name) -> std::string {
      if (name == "APPDATA") return host.appDataVariable;
      if (name == "PROGRAMDATA") return programDataVariable;
      return {};
    };
    // The path is recorded before the failure check, so replaced lists failed attempts too. The
    // lock is dropped before the real write, so file I/O never holds up other recorders.
    system.replaceFile = [this](std::string_view path, std::string_view bytes) -> contracts::Status {
      {
        std::lock_guard<std::mutex> hold(lock_);
        replaced.emplace_back(path);
        if (failReplace) return contracts::Error("ReplaceFileW: access denied");
      }
      return platform::WriteFileAtomic(path, bytes, platform::Access::kDefault);
    };
    system.writeFile = [this](std::string_view path, std::string_view bytes) -> contracts::Status {
      {
        std::lock_guard<std::mutex> hold(lock_);
        written.emplace_back(path);
        if (failWrite) return contracts::Error("open: disk full");
      }
      return platform::WriteFile(path, bytes);
    };
    system.arpLookup = [this](std::string_view ipv4) -> std::optional<platform::MacAddress> {
      // Counts this call as in flight, then raises peakInFlight with a compare-exchange loop. A
      // failed exchange reloads peak: with peak 3 and now 5 it stores 5, but if another call
      // stored 6 meanwhile the loop stops without lowering it.
      const int now = ++inFlight_;
      int peak = peakInFlight.load();
      while (now > peak && !peakInFlight.compare_exchange_weak(peak, now)) {
      }
      std::optional<platform::MacAddress> answer;
      {
        std::lock_guard<std::mutex> hold(lock_);
        asked.emplace_back(ipv4);
        const auto found = arp_.find(std::string(ipv4));
        if (found != arp_.end()) answer = found->second;
      }
      // Only unanswered addresses wait silentDelay, and they wait outside the lock, so silent asks
      // overlap. The decrement comes after the wait, so a silent ask stays counted as in flight
      // for its whole delay.
      if (!answer) std::this_thread::sleep_for(silentDelay);
      --inFlight_;
      return answer;
    };
    system.wallNow = [this] { return wallClock; };
    // Records the duration and returns at once, so waits cost no real time and tests compare the
    // list of requested durations.
    system.sleep = [this](std::chrono::milliseconds duration) {
      std::lock_guard<std::mutex> hold(lock_);
      slept.push_back(duration);
    };
    return system;
  }

  // Returns a copy taken under the lock, which the caller may sort while lookups are still
  // recording.
  std::vector<std::string> Asked() const {
    std::lock_guard<std::mutex> hold(lock_);
    return asked;
  }

  FakeHost host;
  // Initialised from programData(), which reads host. host is declared above, so it is built
  // first; reordering these fields would read an unbuilt FakeHost.
  std::string programDataVariable = programData();
  bool failReplace = false;
  bool failWrite = false;
  contracts::Time wallClock{};
  std::chrono::milliseconds silentDelay{0};
  std::atomic<int> peakInFlight{0};
  std::vector<std::string> replaced;
  std::vector<std::string> written;
  std::vector<std::chrono::milliseconds> slept;
  std::vector<std::string> asked;

 private:
  mutable std::mutex lock_;
  // Keyed by the exact address text, and lookups pass ipv4 unchanged, so no trimming happens here.
  std::map<std::string, platform::MacAddress> arp_;
  std::atomic<int> inFlight_{0};
};

}  // namespace talvex::vm::test
