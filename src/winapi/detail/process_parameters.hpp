// Reading a process's command line out of its own memory: the process environment block (PEB)
// points at the process parameters, whose counted string holds the line the process was started
// with. This is the way on systems without the command-line query (Windows 7, 8 and Wine). The
// layouts are those of winternl.h (PEB, RTL_USER_PROCESS_PARAMETERS, UNICODE_STRING), mirrored for
// a 32-bit and a 64-bit target with fixed-width fields, so either build can read either kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace talvex::winapi::detail {

// A counted UTF-16 string as a 32-bit / 64-bit process holds it: length and capacity in bytes,
// then the address of the characters at pointer alignment.
struct UnicodeString32 {
  std::uint16_t Length;
  std::uint16_t MaximumLength;
  std::uint32_t Buffer;
};
struct UnicodeString64 {
  std::uint16_t Length;
  std::uint16_t MaximumLength;
  std::uint32_t Padding;
  std::uint64_t Buffer;
};

// The start of the PEB, up to the address of the process parameters.
struct Peb32Head {
  std::uint8_t Reserved1[2];
  std::uint8_t BeingDebugged;
  std::uint8_t Reserved2[1];
  std::uint32_t Reserved3[2];
  std::uint32_t Ldr;
  std::uint32_t ProcessParameters;
};
struct Peb64Head {
  std::uint8_t Reserved1[2];
  std::uint8_t BeingDebugged;
  std::uint8_t Reserved2[1];
  std::uint32_t Padding;
  std::uint64_t Reserved3[2];
  std::uint64_t Ldr;
  std::uint64_t ProcessParameters;
};

// The start of the process parameters, up to the command line.
struct ProcessParameters32Head {
  std::uint8_t Reserved1[16];
  std::uint32_t Reserved2[10];
  UnicodeString32 ImagePathName;
  UnicodeString32 CommandLine;
};
struct ProcessParameters64Head {
  std::uint8_t Reserved1[16];
  std::uint64_t Reserved2[10];
  UnicodeString64 ImagePathName;
  UnicodeString64 CommandLine;
};

// PROCESS_BASIC_INFORMATION of a 64-bit process, as a WOW64 program receives it from
// NtWow64QueryInformationProcess64.
struct ProcessBasicInformation64 {
  std::int32_t ExitStatus;
  std::uint32_t Padding1;
  std::uint64_t PebBaseAddress;
  std::uint64_t AffinityMask;
  std::int32_t BasePriority;
  std::uint32_t Padding2;
  std::uint64_t UniqueProcessId;
  std::uint64_t InheritedFromUniqueProcessId;
};

// Every 64-bit field already sits at a multiple of 8, so the i686 build (which aligns 64-bit
// members to 4 inside structs) lays these out exactly as the x86_64 build does.
static_assert(sizeof(UnicodeString32) == 8 && offsetof(UnicodeString32, Buffer) == 4);
static_assert(sizeof(UnicodeString64) == 16 && offsetof(UnicodeString64, Buffer) == 8);
static_assert(sizeof(Peb32Head) == 0x14 && offsetof(Peb32Head, ProcessParameters) == 0x10);
static_assert(sizeof(Peb64Head) == 0x28 && offsetof(Peb64Head, ProcessParameters) == 0x20);
static_assert(sizeof(ProcessParameters32Head) == 0x48 && offsetof(ProcessParameters32Head, CommandLine) == 0x40);
static_assert(sizeof(ProcessParameters64Head) == 0x80 && offsetof(ProcessParameters64Head, CommandLine) == 0x70);
static_assert(sizeof(ProcessBasicInformation64) == 48 && offsetof(ProcessBasicInformation64, PebBaseAddress) == 8);

enum class TargetBitness { k32, k64 };

// How this program reaches a target's PEB, from its own bitness and both WOW64 answers.
enum class PebRoute {
  kSameBitness,     // ProcessBasicInformation and ReadProcessMemory, the target laid out as we are
  kWow64Peb32,      // a 64-bit program and a WOW64 target: ProcessWow64Information gives its 32-bit PEB
  kWow64Calls64,    // a WOW64 program and a 64-bit target: ntdll's NtWow64*64 functions, 64-bit layout
};

struct PebAccess {
  PebRoute route;
  TargetBitness layout;
};

// `selfIs64Bit`: this build is x86_64. `selfIsWow64`, `targetIsWow64`: IsWow64Process of this
// process and of the target (false on a 32-bit kernel, and for any 64-bit process).
PebAccess pebAccessFor(bool selfIs64Bit, bool selfIsWow64, bool targetIsWow64) noexcept;

// Fills `into` with the target's bytes at `address`; false unless every byte could be read.
using TargetMemoryReader = std::function<bool(std::uint64_t address, std::span<std::byte> into)>;

// No read of characters is larger than this: the 16-bit length of the counted string already
// bounds it (and the system caps a command line at 32,767 characters).
inline constexpr std::size_t kMaxCommandLineBytes = 65'536;
static_assert(sizeof(UnicodeString64::Length) == 2 && 0xFFFF < kMaxCommandLineBytes);

// The command line held by the process parameters of the PEB at `pebAddress`, read through `read`
// with the given layout. Every read is of a fixed header or of exactly the string's reported length:
// a null address, an odd length, a length above the string's capacity, or any
// failed read gives the empty text. Where the characters lie is the target's word: a program that
// points its command line elsewhere in its memory is read there.
std::string commandLineFromPeb(std::uint64_t pebAddress, TargetBitness layout, const TargetMemoryReader& read);

}  // namespace talvex::winapi::detail
