// The calls into dbghelp.dll, bound at run time.
#include "crash/win/dbghelp_win.hpp"

#include <dbghelp.h>

#include "contracts/format.hpp"

namespace talvex::crash::detail {

namespace {

using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO);
using StackWalk64Fn = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                                    PTRANSLATE_ADDRESS_ROUTINE64);

template <class Fn>
Fn as(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

HMODULE loadFromSystemFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  // GetSystemDirectoryW function (sysinfoapi.h)
  const UINT n = GetSystemDirectoryW(folder, static_cast<UINT>(std::size(folder)));
  if (n == 0 || n >= std::size(folder)) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\dbghelp.dll";
  // LoadLibraryW function (libloaderapi.h): by full path, so no folder is searched.
  return LoadLibraryW(path.c_str());
}

// Where StackWalk64 starts: the program counter, frame and stack pointers of `context`.
DWORD prepareFrame(const CONTEXT& context, STACKFRAME64& frame) {
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Mode = AddrModeFlat;
#if defined(__x86_64__) || defined(_M_X64)
  frame.AddrPC.Offset = context.Rip;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrStack.Offset = context.Rsp;
  return IMAGE_FILE_MACHINE_AMD64;
#else
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
  return IMAGE_FILE_MACHINE_I386;
#endif
}

}  // namespace

Dbghelp& Dbghelp::Instance() {
  static Dbghelp instance;
  return instance;
}

Dbghelp::Dbghelp() {
  HMODULE module = loadFromSystemFolder();
  if (module == nullptr) return;
  // GetProcAddress function (libloaderapi.h)
  auto setOptions = as<SymSetOptionsFn>(GetProcAddress(module, "SymSetOptions"));
  auto initialize = as<SymInitializeFn>(GetProcAddress(module, "SymInitialize"));
  symFromAddr_ = GetProcAddress(module, "SymFromAddr");
  stackWalk64_ = GetProcAddress(module, "StackWalk64");
  functionTableAccess64_ = GetProcAddress(module, "SymFunctionTableAccess64");
  getModuleBase64_ = GetProcAddress(module, "SymGetModuleBase64");
  if (setOptions == nullptr || initialize == nullptr) return;
  // SymSetOptions / SymInitialize functions (dbghelp.h): readable C++ names, modules of the whole
  // process, their symbols read only when first asked for.
  setOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
  ready_ = initialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
}

std::string Dbghelp::SymbolAt(std::uintptr_t address) {
  if (!ready_ || symFromAddr_ == nullptr) return {};
  constexpr ULONG kMaxName = 512;
  alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + kMaxName] = {};
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = kMaxName;
  DWORD64 displacement = 0;
  std::lock_guard<std::mutex> hold(lock_);
  // SymFromAddr function (dbghelp.h)
  if (!as<SymFromAddrFn>(symFromAddr_)(GetCurrentProcess(), address, &displacement, symbol)) return {};
  return contracts::Format("%s+0x%x", std::string_view(symbol->Name, symbol->NameLen), displacement);
}

std::vector<std::uintptr_t> Dbghelp::Walk(const CONTEXT& context, HANDLE thread, int maxFrames) {
  std::vector<std::uintptr_t> pcs;
  if (!ready_ || stackWalk64_ == nullptr || functionTableAccess64_ == nullptr || getModuleBase64_ == nullptr) {
    return pcs;
  }
  CONTEXT scratch = context;  // StackWalk64 writes the unwound registers into it
  STACKFRAME64 frame{};
  const DWORD machine = prepareFrame(scratch, frame);
  std::lock_guard<std::mutex> hold(lock_);
  for (int i = 0; i < maxFrames; ++i) {
    // StackWalk64 function (dbghelp.h): the library's own helpers find unwind data and module bases.
    if (!as<StackWalk64Fn>(stackWalk64_)(machine, GetCurrentProcess(), thread, &frame, &scratch, nullptr,
                                         as<PFUNCTION_TABLE_ACCESS_ROUTINE64>(functionTableAccess64_),
                                         as<PGET_MODULE_BASE_ROUTINE64>(getModuleBase64_), nullptr)) {
      break;
    }
    if (frame.AddrPC.Offset == 0) break;
    pcs.push_back(static_cast<std::uintptr_t>(frame.AddrPC.Offset));
  }
  return pcs;
}

}  // namespace talvex::crash::detail
