// Diverter: the five raw operations of a packet-diversion driver, in WinDivert 1.4's argument order.
// The gateway never calls one directly: wdAPI (wd_api.hpp) wraps them with their checks and error
// texts, the same for every diverter behind it: the bound WinDivert DLL on Windows, the in-memory
// diverter of the tests and benchmarks, the TUN diverter of the namespace tests.
#pragma once

#include <cstdint>
#include <string>

namespace talvex::vmgw {

// A diversion handle as the driver returns it; 0 and all ones are the failed opens.
using DivertHandle = std::uintptr_t;
inline constexpr DivertHandle kInvalidDivertHandle = ~DivertHandle{0};

// Layers: the network layer and the network-forward layer.
inline constexpr int kLayerNetwork = 0;
inline constexpr int kLayerNetworkForward = 1;

// Each call that fails leaves the system's error code in `*systemError` (0 when the system reports
// none), as GetLastError does after a WinDivert call. Every operation may be called from any thread;
// Close wakes a Recv blocked on the same handle, which then fails.
class Diverter {
 public:
  virtual ~Diverter() = default;

  // WinDivertOpen(filter, layer, priority, flags): a handle, or 0 / kInvalidDivertHandle.
  virtual DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                            std::uint32_t* systemError) = 0;
  // WinDivertRecv: blocks until a packet the handle's filter takes arrives; copies at most
  // `packetLength` bytes of it and its 24-byte address record.
  virtual bool Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
                    std::uint32_t* readLength, std::uint32_t* systemError) = 0;
  // WinDivertSend: injects one packet in the direction, and on the interface, its record names.
  virtual bool Send(DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
                    const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) = 0;
  virtual bool Close(DivertHandle handle) = 0;
  // WinDivertHelperCalcChecksums(packet, length, no address record, flags).
  virtual bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) = 0;

 protected:
  Diverter() = default;
  Diverter(const Diverter&) = delete;
  Diverter& operator=(const Diverter&) = delete;
};

}  // namespace talvex::vmgw
