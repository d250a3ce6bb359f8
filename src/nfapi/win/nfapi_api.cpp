// Raw Win32 calls of the packet-filter driver package, each with its documentation page.
#include "nfapi/win/nfapi_api.hpp"

#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <thread>
#include <utility>

#include "nfapi/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/process_environment.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::nfapi::win {

namespace {

using platform::win::OwnedHandle;
using platform::win::wide;

bool isNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

contracts::Error pathError(std::string_view operation, const std::string& path, DWORD code) {
  return platform::PathError(operation, path, code, isNotFound(code) ? kCodeNotFound : 0);
}

contracts::Error callError(std::string_view call, DWORD code) {
  return contracts::Error(std::string(call) + ": " + platform::SystemErrorText(code));
}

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

contracts::Result<Bytes> readHandle(HANDLE file, const std::string& path) {
  LARGE_INTEGER size{};
  // GetFileSizeEx function (fileapi.h)
  if (!GetFileSizeEx(file, &size)) {
    return pathError("read", path, GetLastError());
  }
  Bytes bytes(static_cast<std::size_t>(size.QuadPart));
  LARGE_INTEGER start{};
  // SetFilePointerEx function (fileapi.h): the held handle may have been read before.
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    // ReadFile function (fileapi.h)
    if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) {
      return pathError("read", path, GetLastError());
    }
    if (got == 0) {
      bytes.resize(done);
      break;
    }
    done += got;
  }
  return bytes;
}

// Protected (no inherited entries), full control for Administrators (BA) and SYSTEM (SY), passed
// on to files and subfolders (OICI).
constexpr wchar_t kPrivateFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

contracts::Status protectFolder(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // ConvertStringSecurityDescriptorToSecurityDescriptorW function (sddl.h)
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateFolderSddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return callError("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // GetSecurityDescriptorDacl function (securitybaseapi.h)
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = wide(path);
  // SetNamedSecurityInfoW function (aclapi.h): also re-applies the inheritable entries to the
  // folder's existing files, so a file planted under a looser list loses it.
  const DWORD status = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, dacl, nullptr);
  // LocalFree function (winbase.h)
  LocalFree(descriptor);
  if (status != ERROR_SUCCESS) {
    return pathError("protect", path, status);
  }
  return {};
}

// The resource name the build gives a file: "EMBED_" and the file name with every character that
// is not a letter or digit as "_", in capitals, with a "_" before a leading digit.
std::wstring resourceNameOf(std::string_view fileName) {
  std::wstring name = L"EMBED_";
  if (!fileName.empty() && fileName.front() >= '0' && fileName.front() <= '9') {
    name += L'_';
  }
  for (const char c : fileName) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name += alnum ? static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c) : L'_';
  }
  return name;
}

}  // namespace

contracts::Result<Bytes> readResource(std::string_view name) {
  const std::wstring resourceName = resourceNameOf(name);
  // FindResourceW function (winbase.h)
  HRSRC resource = FindResourceW(nullptr, resourceName.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) {
    return contracts::Error(callError("FindResourceW", GetLastError()).message(), kCodeNotFound);
  }
  // SizeofResource function (libloaderapi.h)
  const DWORD size = SizeofResource(nullptr, resource);
  // LoadResource function (libloaderapi.h)
  HGLOBAL loaded = LoadResource(nullptr, resource);
  // LockResource function (libloaderapi.h): resources of the executable stay mapped; no unlock.
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    return callError("LoadResource", GetLastError());
  }
  const auto* first = static_cast<const std::uint8_t*>(data);
  return Bytes(first, first + size);
}

std::string environmentVariable(std::string_view name) { return platform::win::EnvironmentVariable(name); }

// GetCurrentProcessId function (processthreadsapi.h)
std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

// GetLastError function (errhandlingapi.h)
std::uint32_t lastError() { return GetLastError(); }

void sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

contracts::Status createDirectories(const std::string& path) {
  std::size_t next = 0;
  // Every prefix that ends before a separator, then the whole path; a drive ("C:") is skipped.
  while (next != std::string::npos) {
    next = path.find_first_of("\\/", next + 1);
    const std::string prefix = path.substr(0, next);
    if (prefix.empty() || prefix.back() == ':') {
      continue;
    }
    // CreateDirectoryW function (fileapi.h)
    if (!CreateDirectoryW(wide(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return pathError("mkdir", prefix, GetLastError());
    }
  }
  return {};
}

contracts::Status createPrivateDirectory(const std::string& path) {
  if (contracts::Status made = createDirectories(path); !made) {
    return made;
  }
  return protectFolder(path);
}

contracts::Result<Bytes> readFile(const std::string& path) {
  // CreateFileW function (fileapi.h)
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return pathError("open", path, GetLastError());
  }
  return readHandle(file.get(), path);
}

contracts::Status writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  // CreateFileW function (fileapi.h): no sharing while it is written.
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!file.valid()) {
    return pathError("open", path, GetLastError());
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    // WriteFile function (fileapi.h)
    if (!WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr)) {
      return pathError("write", path, GetLastError());
    }
    done += wrote;
  }
  return {};
}

contracts::Status replaceFile(const std::string& from, const std::string& to) {
  // MoveFileExW function (winbase.h)
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return pathError("rename", from, GetLastError());
  }
  return {};
}

// DeleteFileW function (fileapi.h)
void removeFile(const std::string& path) { DeleteFileW(wide(path).c_str()); }

contracts::Result<Digest> sha256(std::span<const std::uint8_t> bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // BCryptOpenAlgorithmProvider function (bcrypt.h)
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status < 0) {
    return callError("BCryptOpenAlgorithmProvider", ERROR_NOT_SUPPORTED);
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  Digest digest{};
  // BCryptCreateHash function (bcrypt.h)
  status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  std::size_t done = 0;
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
  if (status < 0) {
    return callError("BCryptHashData", ERROR_INVALID_PARAMETER);
  }
  return digest;
}

LockedFile::LockedFile(LockedFile&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    OwnedHandle old(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

LockedFile::~LockedFile() { OwnedHandle old(handle_); }

contracts::Result<Bytes> LockedFile::readAll() const { return readHandle(handle_, "locked file"); }

contracts::Result<LockedFile> openLocked(const std::string& path) {
  // CreateFileW function (fileapi.h): read sharing only, so the loader can open the file beside us
  // but no writer, renamer or deleter can.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return pathError("open", path, GetLastError());
  }
  return LockedFile(file);
}

Module::Module(Module&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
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

std::string toAnsi(std::string_view utf8) {
  const std::wstring text = wide(utf8);
  // WideCharToMultiByte function (stringapiset.h): the size first, then the text.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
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
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!QueryServiceStatus(handle.get(), &status) || status.dwCurrentState == SERVICE_STOPPED) {
        break;
      }
      sleepFor(pollInterval);
    }
  }
  // DeleteService function (winsvc.h): the entry goes once every handle to it is closed.
  DeleteService(handle.get());
}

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
