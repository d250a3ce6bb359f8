// The data-folder facts on Windows, read as UTF-16 and handed on as UTF-8.
#include "store/detail/os_data_directory_system.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "contracts/text.hpp"

namespace talvex::store::detail {

namespace {

std::string utf8(const wchar_t* text, std::size_t length) {
  return contracts::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::wstring wide(std::string_view text) {
  const std::u16string converted = contracts::Utf8ToUtf16(text);
  return std::wstring(converted.begin(), converted.end());
}

// Owns a text that the shell allocated.
class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() {
    // CoTaskMemFree function (combaseapi.h); also required when the call failed.
    CoTaskMemFree(text_);
  }
  PWSTR* out() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  PWSTR text_ = nullptr;
};

}  // namespace

std::string OsDataDirectorySystem::Environment(std::string_view name) const {
  const std::wstring wideName = wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // GetEnvironmentVariableW function (processenv.h): the length without the terminator when the
    // value fits, else the size the buffer needs.
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return {};
    }
    if (n < buffer.size()) {
      return utf8(buffer.data(), n);
    }
    buffer.resize(n);
  }
}

std::string OsDataDirectorySystem::LocalAppDataFolder() const {
  CoTaskText path;
  // SHGetKnownFolderPath function (shlobj_core.h)
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, path.out())) || path.get() == nullptr) {
    return {};
  }
  return utf8(path.get(), wcslen(path.get()));
}

std::string OsDataDirectorySystem::ExecutablePath() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetModuleFileNameW function (libloaderapi.h): a result equal to the buffer size means the
    // path was cut off (Windows 7 sets no error code for it).
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return {};
    }
    if (n < buffer.size()) {
      return utf8(buffer.data(), n);
    }
    if (buffer.size() >= 32768) {
      return {};  // longer than any path Windows allows
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string OsDataDirectorySystem::WorkingDirectory() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetCurrentDirectoryW function (winbase.h): as GetEnvironmentVariableW with its lengths.
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) {
      return {};
    }
    if (n < buffer.size()) {
      return utf8(buffer.data(), n);
    }
    buffer.resize(n);
  }
}

}  // namespace talvex::store::detail
