// NetworkHost: the seams of the VMware network set-up over a temporary folder (%PROGRAMDATA% and
// %ALLUSERSPROFILE%), an interface list the test edits, a runner answering from a handler, and a
// clock that only the sleep seam moves.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contracts/error.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"
#include "vm/system.hpp"

namespace talvex::vm::test {

// One tool run as the handler receives it and as runs() keeps it: the program and its arguments,
// without the time limit.
struct ToolRun {
  std::string program;
  std::vector<std::string> arguments;
};

using ToolHandler = std::function<platform::ChildProcessResult(const ToolRun&)>;

// Every run goes to the handler (none: the run fails to start) and is kept.
class HandlerRunner : public platform::ChildProcessRunner {
 public:
  // Records the run and copies the handler while holding the lock, then calls the copy after
  // releasing it. A handler can therefore call Handle or runs() on this same runner without
  // blocking on the non-recursive mutex. The time limit is ignored.
  platform::ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds) override {
    ToolHandler handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      runs_.push_back({program, arguments});
      handler = handler_;
    }
    if (handler) return handler({program, arguments});
    // With no handler set, the result keeps its default output and exit code and gets only an
    // error status that reads like a start failure.
    platform::ChildProcessResult missing;
    missing.status = contracts::Error("exec: \"" + program + "\": file does not exist");
    return missing;
  }
  // Replacing the handler affects only runs made afterwards; runs already recorded stay in runs_.
  void Handle(ToolHandler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    handler_ = std::move(handler);
  }
  std::vector<ToolRun> runs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return runs_;
  }

 private:
  mutable std::mutex lock_;
  ToolHandler handler_;
  std::vector<ToolRun> runs_;
};

// A default result with the given output; the status and exit code are left as a
// default-constructed ChildProcessResult has them.
inline platform::ChildProcessResult Succeeded(std::string output = {}) {
  platform::ChildProcessResult result;
  result.output = std::move(output);
  return result;
}
// Exit code 1 plus an error status; the message defaults to "exit status 1" and can be changed.
inline platform::ChildProcessResult Failed(std::string output = {}, std::string error = "exit status 1") {
  platform::ChildProcessResult result;
  result.output = std::move(output);
  result.exitCode = 1;
  result.status = contracts::Error(std::move(error));
  return result;
}

// Every interface made here has index 0, so tests can tell interfaces apart only by name and
// addresses.
inline platform::NetworkInterface Interface(std::string name, std::vector<std::string> ipv4) {
  return {.index = 0, .friendlyName = std::move(name), .ipv4 = std::move(ipv4)};
}

class NetworkHost {
  // Members are initialised in declaration order. programDataVariable and allUsersVariable call
  // programData() and allUsers() in their initialisers, and those read root_. So root_ has to be
  // declared before them.
  talvex::test::TempFolder root_{"vmnet"};  // first, so the paths below are named after it

 public:
  std::string programData() const { return root_.File("programdata"); }
  std::string allUsers() const { return root_.File("allusers"); }
  // For example, <root>/programdata/VMware/vmnetdhcp.conf. The seam reports programDataVariable,
  // which points at this folder until a test changes it.
  std::string dhcpPath() const { return platform::JoinPath(platform::JoinPath(programData(), "VMware"), "vmnetdhcp.conf"); }
  std::string netmapPath() const { return platform::JoinPath(platform::JoinPath(allUsers(), "VMware"), "netmap.conf"); }

  // Creates the missing parent folders, such as the VMware subfolder, before writing.
  static void Write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(talvex::test::PathOf(path).parent_path());
    talvex::test::WriteFile(path, content);
  }
  void WriteDhcp(std::string_view text) const { Write(dhcpPath(), text); }
  void WriteNetmap(std::string_view text) const { Write(netmapPath(), text); }
  // Reads the file directly, not through the readFile seam, so setting `unreadable` has no effect
  // here.
  std::string Dhcp() const { return talvex::test::ReadFile(dhcpPath()); }

  // Every seam reads this object at the time of the call.
  System system() {
    // Every lambda captures `this`, so this NetworkHost must outlive the System and every copy of
    // it.
    System system;
    system.runner = runner;
    // Any other variable name reads as empty.
    system.environmentVariable = [this](std::string_view name) {
      if (name == "PROGRAMDATA") return programDataVariable;
      if (name == "ALLUSERSPROFILE") return allUsersVariable;
      return std::string();
    };
    system.listInterfaces = [this]() -> contracts::Result<std::vector<platform::NetworkInterface>> {
      // Counts every listing, failed ones included.
      ++listings;
      if (listFailure) return contracts::Error(*listFailure);
      return interfaces;
    };
    system.now = [this] { return clock; };
    // The clock moves only here. For example, sleeps of 100 ms and then 250 ms leave both
    // durations in `sleeps` and make now() return 350 ms past the starting point.
    system.sleep = [this](std::chrono::milliseconds duration) {
      sleeps.push_back(duration);
      clock += duration;
    };
    system.wallNow = [] { return contracts::Time{.unixNanos = 42, .utcOffsetSeconds = 0}; };
    system.replaceFile = [this](std::string_view path, std::string_view bytes) -> contracts::Status {
      // The path is recorded before the failure check, so failed replacements also show up in
      // `replaced`.
      replaced.emplace_back(path);
      if (replaceFailure) return contracts::Error(*replaceFailure);
      return platform::WriteFileAtomic(path, bytes, platform::Access::kDefault);
    };
    system.readFile = [this](std::string_view path) -> contracts::Result<std::string> {
      // Only an exact path match is refused; any other path is read from disk.
      if (unreadable == path) return contracts::Error("open " + std::string(path) + ": denied");
      return platform::ReadFile(path);
    };
    return Completed(std::move(system));
  }

  // Shared with every System built here, so runs() shows every tool run that any of them made.
  std::shared_ptr<HandlerRunner> runner = std::make_shared<HandlerRunner>();
  std::vector<platform::NetworkInterface> interfaces;
  std::optional<std::string> listFailure;
  std::optional<std::string> replaceFailure;
  std::string unreadable;
  std::string programDataVariable = programData();
  std::string allUsersVariable = allUsers();
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> replaced;
  int listings = 0;
};

}  // namespace talvex::vm::test
