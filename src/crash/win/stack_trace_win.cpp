// Stack capture on Windows: return addresses from CaptureStackBackTrace, or a walk from a fault's
// context with dbghelp, each named by module and offset and, where dbghelp knows it, by symbol.
#include "crash/detail/stack_trace.hpp"

#include <vector>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "crash/win/dbghelp_win.hpp"
#include "crash/win/frames_win.hpp"

namespace talvex::crash::detail {

namespace {

// Windows XP's limit for skipped plus captured frames, kept for safety; deep enough to name the task.
constexpr DWORD kMaxCapturedFrames = 62;
constexpr int kMaxWalkedFrames = 256;

std::string moduleName(HMODULE module) {
  wchar_t buffer[MAX_PATH + 1] = {};
  // GetModuleFileNameW function (libloaderapi.h)
  const DWORD n = GetModuleFileNameW(module, buffer, static_cast<DWORD>(std::size(buffer)));
  std::wstring_view path(buffer, n);
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) path.remove_prefix(slash + 1);
  return contracts::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
}

// The size of the loaded image from its own PE headers; 0 when they do not look like PE headers.
std::uintptr_t imageSize(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  return nt->OptionalHeader.SizeOfImage;
}

std::string framesText(const std::vector<std::uintptr_t>& addresses) {
  std::string dump;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    dump.append(contracts::Format("#%d %s\n", i, describeAddress(addresses[i])));
  }
  return dump;
}

}  // namespace

std::string describeAddress(std::uintptr_t address) {
  HMODULE module = nullptr;
  // GetModuleHandleExW function (libloaderapi.h): the module holding the address, without taking a
  // reference on it.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(address), &module) ||
      module == nullptr) {
    return contracts::Format("0x%x", address);
  }
  // Wine hands out a module for some addresses past the thread's first frame that lie outside it.
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  if (address < base || address - base >= imageSize(module)) return contracts::Format("0x%x", address);
  std::string text = contracts::Format("%s+0x%x", moduleName(module), address - base);
  const std::string symbol = Dbghelp::Instance().SymbolAt(address);
  if (!symbol.empty()) text.append(" ").append(symbol);
  return text;
}

std::string captureStack(int skip) {
  void* frames[kMaxCapturedFrames] = {};
  // RtlCaptureStackBackTrace function (winnt.h): return addresses of the calling thread, from the
  // unwind tables on x64 and the frame-pointer chain on x86 (where frames without one end it early).
  const USHORT count = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), kMaxCapturedFrames - 1 - skip, frames, nullptr);
  std::vector<std::uintptr_t> addresses;
  for (USHORT i = 0; i < count; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return framesText(addresses);
}

std::string stackFromContext(const CONTEXT& context, HANDLE thread) {
  std::vector<std::uintptr_t> addresses = Dbghelp::Instance().Walk(context, thread, kMaxWalkedFrames);
  if (addresses.empty()) {
#if defined(__x86_64__) || defined(_M_X64)
    addresses.push_back(static_cast<std::uintptr_t>(context.Rip));
#else
    addresses.push_back(static_cast<std::uintptr_t>(context.Eip));
#endif
  }
  return framesText(addresses);
}

}  // namespace talvex::crash::detail
