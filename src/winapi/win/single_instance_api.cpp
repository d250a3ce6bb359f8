// The single-instance lock on a named mutex in the session's local namespace.
#include "winapi/single_instance.hpp"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/errors.hpp"

namespace talvex::winapi {

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SingleInstance::~SingleInstance() { Release(); }

void SingleInstance::Release() noexcept {
  // The member is cleared first, so a second Release finds nothing to close.
  const platform::win::OwnedHandle closing(static_cast<HANDLE>(std::exchange(handle_, nullptr)));
}

contracts::Result<SingleInstance> AcquireSingleInstance(std::string_view name) {
  // "Local\" scopes the lock to this logon session, so two users of one machine each run a copy.
  const std::wstring mutexName = L"Local\\" + platform::win::wide(name);
  // CreateMutexW function (synchapi.h): not owned; an existing mutex is opened and reported as
  // ERROR_ALREADY_EXISTS, which must be read before any other call.
  platform::win::OwnedHandle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  // GetLastError function (errhandlingapi.h)
  const DWORD error = GetLastError();
  if (!mutex.valid()) return contracts::Error(platform::SystemErrorText(error));
  if (error == ERROR_ALREADY_EXISTS) return ErrAnotherInstance();
  return SingleInstance(mutex.release());
}

}  // namespace talvex::winapi
