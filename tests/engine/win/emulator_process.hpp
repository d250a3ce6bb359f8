// EmulatorProcess: engine_emulator_helper.exe copied into a folder of its own under an emulator's
// file name and started there, inside a job object that ends it when the EmulatorProcess goes away.
//
// Not thread-safe; not copyable.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace talvex::engine::test {

class EmulatorProcess {
 public:
  // Copies the helper beside the test binary to `folder`\`fileName` and starts it, its command
  // line the quoted image path followed by `arguments` when there are any; fails the running test
  // (pid() is then 0) when either step fails.
  EmulatorProcess(const std::filesystem::path& folder, const std::wstring& fileName,
                  const std::wstring& arguments = L"");
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;
  ~EmulatorProcess();

  DWORD pid() const { return pid_; }
  // Ends the process and waits until it has ended.
  void Terminate();

 private:
  HANDLE job_ = nullptr;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

}  // namespace talvex::engine::test
