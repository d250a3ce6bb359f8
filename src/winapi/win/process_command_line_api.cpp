// Command lines of other processes: the NT query, else the target's PEB and process parameters.
#include "winapi/win/process_command_line.hpp"

#include <winternl.h>

#include <cstdint>
#include <span>
#include <vector>

#include "platform/win/owned_handle.hpp"
#include "winapi/detail/command_line_info.hpp"
#include "winapi/detail/process_parameters.hpp"
#include "winapi/os_info.hpp"

namespace talvex::winapi::win {

namespace {

// The command line of a process as a counted string; Windows 8.1 and later only (older systems
// answer STATUS_INVALID_INFO_CLASS).
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

// NtWow64QueryInformationProcess64 / NtWow64ReadVirtualMemory64: exported by the ntdll that WOW64
// programs load, the one way for a 32-bit program to reach a 64-bit process's memory above 4 GiB.
using NtWow64QueryInformationProcess64Fn = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using NtWow64ReadVirtualMemory64Fn = NTSTATUS(NTAPI*)(HANDLE, ULONG64, PVOID, ULONG64, PULONG64);

struct Wow64Calls {
  NtWow64QueryInformationProcess64Fn query = nullptr;
  NtWow64ReadVirtualMemory64Fn read = nullptr;
};

template <class Fn>
Fn as(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// Bound on first use; both stay null where ntdll does not export them (64-bit builds, 32-bit
// kernels), and the caller then gives up.
const Wow64Calls& wow64Calls() {
  static const Wow64Calls calls = [] {
    Wow64Calls bound;
    // GetModuleHandleW function (libloaderapi.h): ntdll is mapped into every process.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return bound;
    // GetProcAddress function (libloaderapi.h)
    bound.query = as<NtWow64QueryInformationProcess64Fn>(GetProcAddress(ntdll, "NtWow64QueryInformationProcess64"));
    bound.read = as<NtWow64ReadVirtualMemory64Fn>(GetProcAddress(ntdll, "NtWow64ReadVirtualMemory64"));
    return bound;
  }();
  return calls;
}

bool readOwnBitness(HANDLE process, std::uint64_t address, std::span<std::byte> into) {
  if (address > UINTPTR_MAX) return false;
  SIZE_T done = 0;
  // ReadProcessMemory function (memoryapi.h): fails as a whole when any page of the range is not
  // readable, and reports how much it copied.
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)), into.data(),
                           into.size(), &done) &&
         done == into.size();
}

std::uint64_t pebOfOwnBitness(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG written = 0;
  // NtQueryInformationProcess function (winternl.h): ProcessBasicInformation, the PEB's address.
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &written) < 0) return 0;
  return reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress);
}

std::uint64_t peb32OfWow64Target(HANDLE process) {
  ULONG_PTR peb32 = 0;
  // NtQueryInformationProcess function (winternl.h): ProcessWow64Information, non-zero (the
  // address of the 32-bit PEB) for a process under WOW64.
  if (NtQueryInformationProcess(process, ProcessWow64Information, &peb32, sizeof peb32, nullptr) < 0) return 0;
  return peb32;
}

std::string commandLineThroughWow64Calls(HANDLE process) {
  const Wow64Calls& calls = wow64Calls();
  if (calls.query == nullptr || calls.read == nullptr) return {};
  detail::ProcessBasicInformation64 basic{};
  if (calls.query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) return {};
  return detail::commandLineFromPeb(basic.PebBaseAddress, detail::TargetBitness::k64,
                                    [&](std::uint64_t address, std::span<std::byte> into) {
                                      ULONG64 done = 0;
                                      return calls.read(process, address, into.data(), into.size(), &done) >= 0 &&
                                             done == into.size();
                                    });
}

}  // namespace

std::optional<std::string> commandLineFromQuery(HANDLE process) {
  ULONG needed = 0;
  // NtQueryInformationProcess function (winternl.h): with no buffer it reports the size it needs.
  NtQueryInformationProcess(process, kProcessCommandLineInformation, nullptr, 0, &needed);
  if (!detail::commandLineInfoSizeUsable(needed)) return std::nullopt;
  // Pointer-sized elements keep the counted string's address field aligned.
  std::vector<ULONG_PTR> buffer((needed + sizeof(ULONG_PTR) - 1) / sizeof(ULONG_PTR));
  ULONG written = 0;
  // NtQueryInformationProcess function (winternl.h)
  const NTSTATUS status =
      NtQueryInformationProcess(process, kProcessCommandLineInformation, buffer.data(), needed, &written);
  if (status < 0) return std::nullopt;
  return detail::commandLineFromInfo(std::as_bytes(std::span(buffer)).first(needed));
}

std::string commandLineFromParameters(DWORD pid) {
  // OpenProcess function (processthreadsapi.h): reading another process's memory needs
  // PROCESS_VM_READ, which protected processes refuse; those keep an empty command line.
  const platform::win::OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process.valid()) return {};
  BOOL targetWow64 = FALSE;
  // IsWow64Process function (wow64apiset.h): FALSE for every process on a 32-bit kernel.
  if (!IsWow64Process(process.get(), &targetWow64)) return {};
  const detail::PebAccess access = detail::pebAccessFor(sizeof(void*) == 8, ProcessIsWow64(), targetWow64 != FALSE);
  const HANDLE target = process.get();
  const detail::TargetMemoryReader readOwn = [target](std::uint64_t address, std::span<std::byte> into) {
    return readOwnBitness(target, address, into);
  };
  switch (access.route) {
    case detail::PebRoute::kSameBitness:
      return detail::commandLineFromPeb(pebOfOwnBitness(target), access.layout, readOwn);
    case detail::PebRoute::kWow64Peb32:
      return detail::commandLineFromPeb(peb32OfWow64Target(target), access.layout, readOwn);
    case detail::PebRoute::kWow64Calls64:
      return commandLineThroughWow64Calls(target);
  }
  return {};
}

std::string processCommandLine(HANDLE process, DWORD pid) {
  if (std::optional<std::string> answered = commandLineFromQuery(process)) return *std::move(answered);
  return commandLineFromParameters(pid);
}

}  // namespace talvex::winapi::win
