// The WinDivert DLL's binding and the temporary folder, with Win32 calls.
#include "vmgw/win/windivert_api.hpp"

#include <windows.h>

#include <iterator>
#include <utility>

#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

// Callers may pass null when they do not want the code.
void setError(std::uint32_t* systemError, DWORD code) {
  if (systemError != nullptr) {
    *systemError = code;
  }
}

// A DivertHandle is the DLL's HANDLE value carried as an integer; this turns it back into the
// pointer the procedures take.
void* handleOf(DivertHandle handle) { return reinterpret_cast<void*>(handle); }

contracts::Error procedureMissing(const char* name, DWORD code) {
  return contracts::Errorf(kProcedureMissingFormat, name, contracts::Error(platform::SystemErrorText(code)));
}

template <class Proc>
contracts::Status bind(HMODULE module, const char* name, Proc& proc) {
  // GetProcAddress function (libloaderapi.h)
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    return procedureMissing(name, GetLastError());
  }
  proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(address));
  return {};
}

}  // namespace

// The only unload of the module; it runs when the last shared owner lets go.
WinDivertDiverter::~WinDivertDiverter() {
  // FreeLibrary function (libloaderapi.h)
  FreeLibrary(static_cast<HMODULE>(module_));
}

void WinDivertDiverter::HoldUntilFirstOpen(std::vector<platform::win::LockedFile> held) {
  std::lock_guard lock(heldMu_);
  held_ = std::move(held);
}

DivertHandle WinDivertDiverter::Open(const std::string& filter, int layer, std::int16_t priority,
                                     std::uint64_t flags, std::uint32_t* systemError) {
  const auto handle = reinterpret_cast<DivertHandle>(open_(filter.c_str(), layer, priority, flags));
  // GetLastError function (errhandlingapi.h): read before anything else can overwrite it.
  const DWORD error = GetLastError();
  {
    std::lock_guard lock(heldMu_);
    // Cleared on every Open, successful or not; only the first Open finds anything to release.
    held_.clear();
  }
  // The code is stored only on failure, so a caller's zero stays zero on success.
  if (handle == 0 || handle == kInvalidDivertHandle) {
    setError(systemError, error);
  }
  return handle;
}

bool WinDivertDiverter::Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength,
                             std::uint8_t* address, std::uint32_t* readLength, std::uint32_t* systemError) {
  // The procedures return 0 on failure, and GetLastError then holds the cause.
  if (recv_(handleOf(handle), packet, packetLength, address, readLength) == 0) {
    setError(systemError, GetLastError());
    return false;
  }
  return true;
}

bool WinDivertDiverter::Send(DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
                             const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) {
  if (send_(handleOf(handle), packet, packetLength, address, writeLength) == 0) {
    setError(systemError, GetLastError());
    return false;
  }
  return true;
}

bool WinDivertDiverter::Close(DivertHandle handle) { return close_(handleOf(handle)) != 0; }

bool WinDivertDiverter::CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) {
  return calc_(packet, packetLength, nullptr, flags) != 0;
}

contracts::Result<std::shared_ptr<WinDivertDiverter>> loadWinDivert(const std::string& dllPath) {
  // LoadLibraryW function (libloaderapi.h): by full path, so no folder is searched.
  HMODULE module = LoadLibraryW(platform::win::wide(dllPath).c_str());
  if (module == nullptr) {
    return procedureMissing("WinDivertOpen", GetLastError());
  }
  // Built with new because the constructor is private and only this friend can reach it.
  std::shared_ptr<WinDivertDiverter> diverter(new WinDivertDiverter(module));
  // The braced list evaluates all five binds, in order, before the loop runs, so every procedure
  // is looked up; the loop then returns the first failure in that order.
  for (contracts::Status bound :
       {bind(module, "WinDivertOpen", diverter->open_), bind(module, "WinDivertRecv", diverter->recv_),
        bind(module, "WinDivertSend", diverter->send_), bind(module, "WinDivertClose", diverter->close_),
        bind(module, "WinDivertHelperCalcChecksums", diverter->calc_)}) {
    if (!bound) {
      // Returning drops the only owner, so the destructor frees the module.
      return bound.error();
    }
  }
  return diverter;
}

std::string temporaryFolder() {
  // One wide character beyond MAX_PATH leaves room for the terminator.
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetTempPathW function (fileapi.h): the folder with a trailing separator, or 0 on failure.
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  // A result above MAX_PATH is the size the folder would need, so the buffer was too small; either
  // failure falls back to the current folder.
  if (length == 0 || length > MAX_PATH) {
    return ".";
  }
  // The length excludes the terminator, so the path is converted without it.
  return platform::win::utf8(buffer, length);
}

}  // namespace talvex::vmgw
