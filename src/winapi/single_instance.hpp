// SingleInstance: the lock that keeps one copy of the program running per logon session. Windows
// builds only: the definitions live in win/single_instance_api.cpp.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::winapi {

// Holds the named mutex "Local\<name>" that AcquireSingleInstance created. The lock lasts until
// Release, the destructor, or the end of the process; keep the value alive for the program's whole
// run. Move-only; a moved-from or released instance holds nothing, and Release on it does nothing.
class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&& other) noexcept;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  bool held() const noexcept { return handle_ != nullptr; }
  // Closes the mutex handle; safe to call more than once.
  void Release() noexcept;

 private:
  friend contracts::Result<SingleInstance> AcquireSingleInstance(std::string_view name);
  explicit SingleInstance(void* handle) noexcept : handle_(handle) {}

  void* handle_ = nullptr;  // the mutex's HANDLE
};

// Creates the mutex "Local\<name>" (not owned). When it already exists, in this process or any other
// of the same logon session, fails with ErrAnotherInstance() (code kAnotherInstanceCode, text
// "已有另一个实例正在运行"); any other failure is the system's error.
contracts::Result<SingleInstance> AcquireSingleInstance(std::string_view name);

}  // namespace talvex::winapi
