// HelperProcess: winapi_tree_helper.exe started for one test, inside a job object that ends it and
// every process it started when the HelperProcess goes away, whatever the test did.
//
//   HelperProcess tree({L"tree", L"2", L"1"});          // the report file is added as last argument
//   std::vector<DWORD> pids = tree.WaitForReports(3);   // root and two children, in report order
//
// Not thread-safe; not copyable.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace talvex::winapi::testing {

class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::wstring>& arguments);
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess();

  DWORD pid() const { return pid_; }
  // The whole command line the helper was started with, report file included.
  const std::wstring& commandLine() const { return commandLine_; }
  // Ends the helper itself (not what it started) with exit code 0.
  void Terminate();
  // The process IDs in the report file once it holds `count` lines; fails the test (and returns what
  // there is) when a helper reported an error or the lines do not arrive in time.
  std::vector<DWORD> WaitForReports(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::wstring report_;
  std::wstring commandLine_;
};

// A process opened to wait for its end and read its exit code; closed on destruction.
class WatchedProcess {
 public:
  explicit WatchedProcess(DWORD pid);
  WatchedProcess(WatchedProcess&& other) noexcept;
  WatchedProcess(const WatchedProcess&) = delete;
  WatchedProcess& operator=(const WatchedProcess&) = delete;
  ~WatchedProcess();

  DWORD pid() const { return pid_; }
  bool opened() const { return handle_ != nullptr; }
  // True when the process has ended within `timeout`.
  bool Ended(std::chrono::milliseconds timeout) const;
  DWORD ExitCode() const;

 private:
  DWORD pid_;
  HANDLE handle_;
};

// The folder of the running test binary, with a trailing backslash.
std::wstring TestBinaryFolder();

}  // namespace talvex::winapi::testing
