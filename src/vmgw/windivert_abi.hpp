// What crosses between TALVEX and a WinDivert 1.4 DLL: the five procedures' types in 1.4's argument
// order (the address record before the length pointer) and the 24-byte address record. Shared by
// the binding and the stand-in DLL, so a change cannot reach one side only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vmgw/address_record.hpp"

// WinDivert 1.4 exports its functions with the C calling convention.
#if defined(_WIN32)
#define TALVEX_WD_CDECL __cdecl
#else
#define TALVEX_WD_CDECL
#endif

namespace talvex::vmgw {

// WINDIVERT_ADDRESS of version 1.4, little-endian. The flags byte's bit 0 is the direction, bit 1
// loopback; its other bits and the rest of the record belong to the driver.
struct WinDivertAddress {
  std::int64_t timestamp;
  std::uint32_t ifIdx;
  std::uint32_t subIfIdx;
  std::uint8_t flags;
  std::uint8_t rest[7];
};
static_assert(sizeof(WinDivertAddress) == kAddressRecordSize);
static_assert(offsetof(WinDivertAddress, ifIdx) == kAddrIfIdxOffset);
static_assert(offsetof(WinDivertAddress, subIfIdx) == kAddrSubIfIdxOffset);
static_assert(offsetof(WinDivertAddress, flags) == kAddrFlagsOffset);
static_assert(alignof(WinDivertAddress) == 8, "the 32-bit build must align the timestamp as the DLL does");

// HANDLE WinDivertOpen(const char* filter, WINDIVERT_LAYER layer, INT16 priority, UINT64 flags)
using WinDivertOpenProc = void*(TALVEX_WD_CDECL*)(const char* filter, int layer, std::int16_t priority,
                                                   std::uint64_t flags);
// BOOL WinDivertRecv(HANDLE, PVOID packet, UINT packetLen, PWINDIVERT_ADDRESS addr, UINT* readLen)
using WinDivertRecvProc = int(TALVEX_WD_CDECL*)(void* handle, void* packet, std::uint32_t packetLength,
                                                void* address, std::uint32_t* readLength);
// BOOL WinDivertSend(HANDLE, PVOID packet, UINT packetLen, PWINDIVERT_ADDRESS addr, UINT* writeLen)
using WinDivertSendProc = int(TALVEX_WD_CDECL*)(void* handle, const void* packet, std::uint32_t packetLength,
                                                const void* address, std::uint32_t* writeLength);
// BOOL WinDivertClose(HANDLE)
using WinDivertCloseProc = int(TALVEX_WD_CDECL*)(void* handle);
// UINT WinDivertHelperCalcChecksums(PVOID packet, UINT packetLen, PWINDIVERT_ADDRESS addr, UINT64 flags)
using WinDivertCalcChecksumsProc = std::uint32_t(TALVEX_WD_CDECL*)(void* packet, std::uint32_t packetLength,
                                                                   void* address, std::uint64_t flags);

}  // namespace talvex::vmgw
