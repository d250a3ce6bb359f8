// Raw Win32 calls of the packet-filter driver package, each with its documentation page.
#include "nfapi/win/nfapi_api.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "nfapi/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::nfapi::win {

namespace {

using platform::win::wide;

// Both codes count as absent, so a missing folder and a missing file alike get kCodeNotFound.
bool isNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

contracts::Error pathError(std::string_view operation, const std::string& path, DWORD code) {
  return platform::PathError(operation, path, code, isNotFound(code) ? kCodeNotFound : 0);
}

// Carries no code, so callers cannot tell these failures apart by code(), only by text.
contracts::Error callError(std::string_view call, DWORD code) {
  return contracts::Error(std::string(call) + ": " + platform::SystemErrorText(code));
}

// Owns one service-manager handle and closes it on scope exit; copying is deleted so no handle is
// closed twice, and there is no move.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) noexcept : handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_ != nullptr) {
      // CloseServiceHandle function (winsvc.h)
      CloseServiceHandle(handle_);
    }
  }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  SC_HANDLE get() const noexcept { return handle_; }

 private:
  SC_HANDLE handle_;
};

}  // namespace

// GetCurrentProcessId function (processthreadsapi.h)
std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

// GetLastError function (errhandlingapi.h)
std::uint32_t lastError() { return GetLastError(); }

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Each failure path below closes whatever handles were opened before returning.
contracts::Result<Digest> sha256(std::span<const std::uint8_t> bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // BCryptOpenAlgorithmProvider function (bcrypt.h)
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  // A negative NTSTATUS is failure; the error reports ERROR_NOT_SUPPORTED because callError takes
  // a Win32 code, not the status.
  if (status < 0) {
    return callError("BCryptOpenAlgorithmProvider", ERROR_NOT_SUPPORTED);
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  Digest digest{};
  // BCryptCreateHash function (bcrypt.h)
  status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  std::size_t done = 0;
  // Skipped when BCryptCreateHash failed. Data goes in pieces of at most 1 MiB, since the length
  // is a ULONG; 2.5 MiB is hashed as 1 MiB, 1 MiB, 0.5 MiB. Empty input skips the loop and gives
  // the digest of nothing.
  while (status >= 0 && done < bytes.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    // BCryptHashData function (bcrypt.h): takes a non-const pointer but only reads it.
    status = BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + done), chunk, 0);
    done += chunk;
  }
  if (status >= 0) {
    // BCryptFinishHash function (bcrypt.h)
    status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  }
  if (hash != nullptr) {
    // BCryptDestroyHash function (bcrypt.h)
    BCryptDestroyHash(hash);
  }
  // BCryptCloseAlgorithmProvider function (bcrypt.h)
  BCryptCloseAlgorithmProvider(algorithm, 0);
  // Whichever of the create, hash or finish steps failed, the error names BCryptHashData with
  // ERROR_INVALID_PARAMETER.
  if (status < 0) {
    return callError("BCryptHashData", ERROR_INVALID_PARAMETER);
  }
  return digest;
}

// The source is left null, so its destructor frees nothing.
Module::Module(Module&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    // The current module moves into `old`, which frees it at the end of this block, after this
    // object has taken over the other's; self-assignment changes nothing.
    Module old(std::move(*this));
    module_ = std::exchange(other.module_, nullptr);
  }
  return *this;
}

Module::~Module() {
  if (module_ != nullptr) {
    // FreeLibrary function (libloaderapi.h)
    FreeLibrary(static_cast<HMODULE>(module_));
  }
}

contracts::Result<void*> Module::procAddress(const char* name) const {
  // GetProcAddress function (libloaderapi.h)
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(module_), name);
  if (proc == nullptr) {
    // GetLastError is read immediately, before any other call can overwrite it.
    return callError("GetProcAddress", GetLastError());
  }
  return reinterpret_cast<void*>(proc);
}

contracts::Result<Module> loadLibrary(const std::string& path) {
  // LoadLibraryExW function (libloaderapi.h): the DLL's own imports are looked up beside it.
  HMODULE module = LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return pathError("LoadLibraryExW", path, GetLastError());
  }
  return Module(module);
}

// Goes through UTF-16 because the ANSI conversion starts from wide text; characters the code page
// lacks are replaced by its default character.
std::string toAnsi(std::string_view utf8) {
  const std::wstring text = wide(utf8);
  // WideCharToMultiByte function (stringapiset.h): the size first, then the text.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  // A size of zero, from empty input or a failed conversion, gives an empty string.
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

void resetService(std::string_view service, std::chrono::milliseconds stopTimeout,
                  std::chrono::milliseconds pollInterval) {
  // OpenSCManagerW function (winsvc.h)
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  // Returns silently; with no manager, no service can be opened, stopped or deleted.
  if (!manager) {
    return;
  }
  // OpenServiceW function (winsvc.h)
  ServiceHandle handle(OpenServiceW(manager.get(), wide(service).c_str(), SERVICE_ALL_ACCESS));
  if (!handle) {
    return;
  }
  SERVICE_STATUS status{};
  // QueryServiceStatus function (winsvc.h)
  if (QueryServiceStatus(handle.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    // ControlService function (winsvc.h)
    ControlService(handle.get(), SERVICE_CONTROL_STOP, &status);
    // With ResetService's 3 s timeout and 100 ms interval, this polls roughly 30 times before
    // giving up and deleting anyway.
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // A failed query also ends the wait, since further polling would learn nothing.
      if (!QueryServiceStatus(handle.get(), &status) || status.dwCurrentState == SERVICE_STOPPED) {
        break;
      }
      sleepFor(pollInterval);
    }
  }
  // DeleteService function (winsvc.h): the entry goes once every handle to it is closed.
  DeleteService(handle.get());
}

// Any failure gives false, so a missing service or refused access reads the same as a stopped one.
bool serviceRunning(std::string_view service) {
  // OpenSCManagerW function (winsvc.h)
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    return false;
  }
  // OpenServiceW function (winsvc.h)
  ServiceHandle handle(OpenServiceW(manager.get(), wide(service).c_str(), SERVICE_QUERY_STATUS));
  if (!handle) {
    return false;
  }
  SERVICE_STATUS status{};
  // QueryServiceStatus function (winsvc.h)
  return QueryServiceStatus(handle.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

}  // namespace talvex::nfapi::win
