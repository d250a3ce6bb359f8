// The stand-in WinDivert 1.4 DLL: the five exports the binding calls, over the diversion core, and
// the test-only standin_ exports.
#include "vmgw/standin/dll/windivert_standin.hpp"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vmgw/standin/divert_core.hpp"

namespace talvex::vmgw::standin {

namespace {

// What standin_scriptOpen queues for a later WinDivertOpen: the handle value to return and the
// last error to leave, with nothing opened in the core.
struct ScriptedOpen {
  std::uintptr_t handle;
  std::uint32_t error;
};

// A copy of what WinDivertSend was given, kept until standin_takeSent or standin_reset removes it;
// it goes to no handle's receive queue.
struct SentPacket {
  std::vector<std::uint8_t> bytes;
  WinDivertAddress address;
};

// All of the DLL's state. The core locks for itself, so core calls are made without `mu`, and `mu`
// guards only the test-facing fields below.
struct State {
  DivertCore core;
  std::mutex mu;
  std::condition_variable holdChanged;
  bool hold = false;                          // guarded by mu
  // Opens now parked in waitWhileHeld; standin_heldOpens reads it under the same mutex.
  int held = 0;                               // guarded by mu
  // Set by the first open whose driver read succeeds and never cleared, not even by standin_reset,
  // so the file is read at most once per load of the DLL.
  bool driverLoaded = false;                  // guarded by mu
  std::deque<ScriptedOpen> scriptedOpens;     // guarded by mu
  std::deque<SentPacket> sent;                // guarded by mu
  // `std::less<>` allows lookup by `const char*`, so standin_callCount's find needs no temporary
  // string.
  std::map<std::string, int, std::less<>> calls;  // guarded by mu
  std::string lastFilter;                     // guarded by mu
  bool anyFilter = false;                     // guarded by mu
};

// A DLL of its own: the state lives as long as the DLL is loaded.
State& state() {
  static State instance;
  return instance;
}

// Called first in each export, so failing calls are counted too.
void count(const char* function) {
  State& s = state();
  std::lock_guard lock(s.mu);
  ++s.calls[function];
}

// Any object of this DLL's, to find the module by.
constexpr char kModuleAnchor = 0;

// The driver file the real DLL installs its service from: beside the DLL, of the kernel's width.
std::wstring driverFilePath() {
  HMODULE self = nullptr;
  // GetModuleHandleExW function (libloaderapi.h): the module that holds this function.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kModuleAnchor), &self);
  wchar_t path[MAX_PATH] = {};
  // GetModuleFileNameW function (libloaderapi.h)
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  // If GetModuleFileNameW fails, length is 0 and folder is empty. With no separator, find_last_of
  // gives npos, which plus 1 wraps to 0 and also leaves folder empty.
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  BOOL wow64 = FALSE;
  // IsWow64Process function (wow64apiset.h): a 32-bit process on a 64-bit kernel.
  IsWow64Process(GetCurrentProcess(), &wow64);
  // A 64-bit process, or a 32-bit one under WOW64, runs on a 64-bit kernel. A 32-bit process on
  // 64-bit Windows therefore looks for WinDivert64.sys.
  const bool kernel64 = sizeof(void*) == 8 || wow64;
  return folder + (kernel64 ? L"WinDivert64.sys" : L"WinDivert32.sys");
}

// 0 when the driver file can be read, else the system's error.
DWORD readDriverFile() {
  // CreateFileW function (fileapi.h): readers only, as the binding holds the file against writers.
  HANDLE file = CreateFileW(driverFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  char first[2] = {};
  DWORD got = 0;
  // ReadFile function (fileapi.h)
  const BOOL read = ReadFile(file, first, sizeof first, &got, nullptr);
  // Only ReadFile's result decides the outcome; `got` is not consulted.
  const DWORD error = read ? 0 : GetLastError();
  // CloseHandle function (handleapi.h)
  CloseHandle(file);
  return error;
}

// Counts the call and records the filter before anything can fail, so refused and scripted opens
// still show in standin_callCount and standin_lastFilter. A null filter is recorded as an empty
// string with anyFilter set.
std::uintptr_t openHandle(const char* filter, int layer, std::int16_t priority, std::uint64_t flags, DWORD* error) {
  State& s = state();
  {
    std::lock_guard lock(s.mu);
    ++s.calls["WinDivertOpen"];
    s.lastFilter = filter != nullptr ? filter : "";
    s.anyFilter = true;
    // A scripted open skips the core, the null check and the driver read entirely.
    if (!s.scriptedOpens.empty()) {
      const ScriptedOpen scripted = s.scriptedOpens.front();
      s.scriptedOpens.pop_front();
      *error = scripted.error;
      return scripted.handle;
    }
  }
  if (filter == nullptr) {
    *error = ERROR_INVALID_PARAMETER;
    return kInvalidDivertHandle;
  }
  std::uint32_t refused = 0;
  // Called without `mu` held, because the core does its own locking. A refused filter, layer or
  // flag fails here, before the driver file is touched.
  const DivertHandle handle = s.core.Open(filter, layer, priority, flags, &refused);
  if (handle == kInvalidDivertHandle) {
    *error = refused;
    return handle;
  }
  // The lock is held across the file read, so concurrent first opens read it one after another;
  // any open arriving after a success skips the read.
  std::lock_guard lock(s.mu);
  if (!s.driverLoaded) {
    if (const DWORD failed = readDriverFile(); failed != 0) {
      // The handle was already opened in the core, so it is closed again to keep a failed open
      // from leaving a live handle behind.
      s.core.Close(handle);
      *error = failed;
      return kInvalidDivertHandle;
    }
    s.driverLoaded = true;
  }
  *error = 0;
  return handle;
}

// Scripted or not, an open waits here while a test holds opens.
void waitWhileHeld() {
  State& s = state();
  std::unique_lock lock(s.mu);
  ++s.held;
  // The predicate form rechecks `hold` after every wake-up, so spurious wakes do not release an
  // open. standin_holdOpens and standin_reset notify on change.
  s.holdChanged.wait(lock, [&] { return !s.hold; });
  --s.held;
}

}  // namespace

}  // namespace talvex::vmgw::standin

using talvex::vmgw::DivertHandle;
using talvex::vmgw::WinDivertAddress;
namespace standin = talvex::vmgw::standin;

extern "C" {

__declspec(dllexport) void* TALVEX_WD_CDECL WinDivertOpen(const char* filter, int layer, std::int16_t priority,
                                                          std::uint64_t flags) {
  DWORD error = 0;
  const std::uintptr_t handle = standin::openHandle(filter, layer, priority, flags, &error);
  // The open has already succeeded or failed when it waits, so a held open owns its handle while
  // parked.
  standin::waitWhileHeld();
  // SetLastError function (errhandlingapi.h): last, so nothing of the stand-in's own overwrites it.
  SetLastError(error);
  return reinterpret_cast<void*>(handle);
}

__declspec(dllexport) int TALVEX_WD_CDECL WinDivertRecv(void* handle, void* packet, std::uint32_t packetLength,
                                                        WinDivertAddress* address, std::uint32_t* readLength) {
  standin::count("WinDivertRecv");
  // The core always gets a writable record; a null `address` means the record is written here and
  // discarded.
  WinDivertAddress ignored{};
  std::uint32_t error = 0;
  const bool ok = standin::state().core.Recv(reinterpret_cast<DivertHandle>(handle), static_cast<std::uint8_t*>(packet),
                                             packetLength,
                                             reinterpret_cast<std::uint8_t*>(address != nullptr ? address : &ignored),
                                             readLength, &error);
  SetLastError(ok ? 0 : error);
  return ok ? TRUE : FALSE;
}

__declspec(dllexport) int TALVEX_WD_CDECL WinDivertSend(void* handle, const void* packet, std::uint32_t packetLength,
                                                        const WinDivertAddress* address, std::uint32_t* writeLength) {
  standin::count("WinDivertSend");
  standin::State& s = standin::state();
  DWORD error = 0;
  // The handle is checked first, so a closed handle reports ERROR_INVALID_HANDLE even when the
  // other arguments are also bad.
  if (!s.core.IsOpen(reinterpret_cast<DivertHandle>(handle))) {
    error = ERROR_INVALID_HANDLE;
  } else if (packet == nullptr || packetLength == 0 || address == nullptr) {
    error = ERROR_INVALID_PARAMETER;
  }
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(packet);
  {
    std::lock_guard lock(s.mu);
    // The bytes and the address record are copied, so the caller's buffers may be reused as soon
    // as this returns.
    s.sent.push_back({std::vector<std::uint8_t>(bytes, bytes + packetLength), *address});
  }
  if (writeLength != nullptr) {
    *writeLength = packetLength;
  }
  SetLastError(0);
  return TRUE;
}

__declspec(dllexport) int TALVEX_WD_CDECL WinDivertClose(void* handle) {
  standin::count("WinDivertClose");
  // False when the handle is not open, for example on a second close of the same handle.
  if (!standin::state().core.Close(reinterpret_cast<DivertHandle>(handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(0);
  return TRUE;
}

#if !defined(TALVEX_STANDIN_WITHOUT_CALC_CHECKSUMS)
__declspec(dllexport) std::uint32_t TALVEX_WD_CDECL WinDivertHelperCalcChecksums(void* packet,
                                                                                std::uint32_t packetLength,
                                                                                WinDivertAddress* /*address*/,
                                                                                std::uint64_t flags) {
  standin::count("WinDivertHelperCalcChecksums");
  // Returns 1 or 0 from the core and leaves the last error untouched; the address record is
  // ignored.
  return standin::state().core.CalcChecksums(static_cast<std::uint8_t*>(packet), packetLength, flags) ? 1 : 0;
}
#endif

__declspec(dllexport) void TALVEX_WD_CDECL standin_reset() {
  standin::State& s = standin::state();
  // Closed before taking `mu`, so blocked receives wake with ERROR_OPERATION_ABORTED without
  // waiting on the test state.
  s.core.CloseAll();
  std::lock_guard lock(s.mu);
  s.hold = false;
  // Releases every open parked in waitWhileHeld; `held` drops back as each one returns.
  s.holdChanged.notify_all();
  s.scriptedOpens.clear();
  s.sent.clear();
  s.calls.clear();
  s.lastFilter.clear();
  s.anyFilter = false;
}

__declspec(dllexport) void TALVEX_WD_CDECL standin_scriptOpen(std::uintptr_t handle, std::uint32_t error) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  // FIFO: each WinDivertOpen pops the oldest entry, one per call.
  s.scriptedOpens.push_back({handle, error});
}

__declspec(dllexport) void TALVEX_WD_CDECL standin_holdOpens(std::int32_t hold) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  s.hold = hold != 0;
  s.holdChanged.notify_all();
}

__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_heldOpens() {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  return s.held;
}

__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_inject(std::int32_t layer, std::int32_t inbound,
                                                                   std::uint32_t ifIdx, const std::uint8_t* packet,
                                                                   std::uint32_t length) {
  // Zeroed apart from the interface and the direction bit; its raw bytes become the record a
  // receiving handle reads.
  WinDivertAddress address{};
  address.ifIdx = ifIdx;
  address.flags = inbound != 0 ? talvex::vmgw::kAddrFlagInbound : 0;
  const auto* record = reinterpret_cast<const std::uint8_t*>(&address);
  const bool taken = standin::state().core.Offer(layer, std::span<const std::uint8_t>(packet, length),
                                                 std::span<const std::uint8_t>(record, sizeof address));
  return taken ? 1 : 0;
}

__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_sentCount() {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  return static_cast<std::int32_t>(s.sent.size());
}

// Nothing is copied and -1 is returned when the queue is empty.
__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_takeSent(std::uint8_t* packet, std::uint32_t size,
                                                                     WinDivertAddress* address) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  if (s.sent.empty()) {
    return -1;
  }
  const standin::SentPacket taken = std::move(s.sent.front());
  s.sent.pop_front();
  // The packet is removed even when truncated. A 60-byte packet with `size` 40 copies 40 bytes and
  // returns 60, so the caller can see the cut.
  std::memcpy(packet, taken.bytes.data(), std::min<std::size_t>(taken.bytes.size(), size));
  *address = taken.address;
  return static_cast<std::int32_t>(taken.bytes.size());
}

__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_callCount(const char* function) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  const auto found = s.calls.find(function);
  // A name never called since the last reset yields 0.
  return found == s.calls.end() ? 0 : found->second;
}

__declspec(dllexport) std::int32_t TALVEX_WD_CDECL standin_lastFilter(char* buffer, std::int32_t size) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  // -1 means no open was seen since the reset, or there is no room even for the terminator. An
  // open with a null filter yields 0 here.
  if (!s.anyFilter || size <= 0) {
    return -1;
  }
  // `size - 1` keeps room for the NUL. With filter "tcp" and size 2, "t" and a terminator are
  // written and 3 is returned.
  const std::size_t copied = std::min(s.lastFilter.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, s.lastFilter.data(), copied);
  buffer[copied] = '\0';
  return static_cast<std::int32_t>(s.lastFilter.size());
}

}  // extern "C"
