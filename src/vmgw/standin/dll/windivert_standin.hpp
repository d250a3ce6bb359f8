// The stand-in "WinDivert.dll": WinDivert 1.4's five exports over the diversion core, and test-only
// exports that play the network and the driver.
//
// The stand-in diverts nothing of the system's. A handle's filter is parsed by the core (a refused
// filter, layer or flag fails the open with ERROR_INVALID_PARAMETER); tests inject packets at a
// layer and direction, which the first open handle of that layer whose filter takes them receives,
// and collect what WinDivertSend injected. Closing a handle wakes a receive blocked on it, which
// fails with ERROR_OPERATION_ABORTED. Like the real DLL, the first open that succeeds reads the
// driver file beside the DLL ("WinDivert64.sys" under a 64-bit kernel, else "WinDivert32.sys") and
// fails with the system's error when it cannot.
#pragma once

#include <cstdint>

#include "vmgw/windivert_abi.hpp"

namespace talvex::vmgw::standin {

// Closes every handle (waking their receives), forgets what was sent, the call counts, the scripted
// opens and the last filter, and lets held opens return.
using ResetProc = void(TALVEX_WD_CDECL*)();
// The next WinDivertOpen returns `handle` (0 or all ones, say) with `error` as the last error,
// without opening anything; each call scripts one open more, taken in order.
using ScriptOpenProc = void(TALVEX_WD_CDECL*)(std::uintptr_t handle, std::uint32_t error);
// While `hold` is not 0, every WinDivertOpen waits, its work done, before it returns; 0 lets them go.
using HoldOpensProc = void(TALVEX_WD_CDECL*)(std::int32_t hold);
// How many opens wait now.
using HeldOpensProc = std::int32_t(TALVEX_WD_CDECL*)();
// Offers a packet at `layer` coming in (inbound not 0) or going out on interface `ifIdx`; 1 when an
// open handle took it, else 0.
using InjectProc = std::int32_t(TALVEX_WD_CDECL*)(std::int32_t layer, std::int32_t inbound, std::uint32_t ifIdx,
                                                  const std::uint8_t* packet, std::uint32_t length);
// How many packets WinDivertSend injected and nobody took yet.
using SentCountProc = std::int32_t(TALVEX_WD_CDECL*)();
// Takes the oldest injected packet: copies at most `size` bytes of it into `packet` and its record
// into `address` (24 bytes); returns its whole length, or -1 when there is none.
using TakeSentProc = std::int32_t(TALVEX_WD_CDECL*)(std::uint8_t* packet, std::uint32_t size,
                                                    WinDivertAddress* address);
// How often the export `function` was called since the last reset.
using CallCountProc = std::int32_t(TALVEX_WD_CDECL*)(const char* function);
// The filter of the last WinDivertOpen, copied into `buffer`; its length, or -1 when none.
using LastFilterProc = std::int32_t(TALVEX_WD_CDECL*)(char* buffer, std::int32_t size);

}  // namespace talvex::vmgw::standin
