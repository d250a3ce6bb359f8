// DivertCore: what every driverless diverter does the same way behind vmgw::Diverter: opening a
// handle on a parsed filter, queueing each packet for the first handle that takes it, blocking
// receives that a close wakes, closing, and the checksums. A diverter forwards those four
// operations here, feeds each packet it sees to Offer, and does only its own sends.
//
// Failures leave Windows' codes in `*systemError` as WinDivert 1.4 does: a filter or layer it
// refuses ERROR_INVALID_PARAMETER, a handle not open ERROR_INVALID_HANDLE, a receive woken by a
// close ERROR_OPERATION_ABORTED. Every member may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "contracts/result.hpp"
#include "vmgw/diverter.hpp"
#include "vmgw/standin/handle_table.hpp"

namespace talvex::vmgw::standin {

class DivertCore {
 public:
  explicit DivertCore(std::size_t queueCapacity = PacketQueue::kDefaultCapacity) : handles_(queueCapacity) {}

  // The handle, or the filter's refusal (kCodeFilterSyntax) or the layer's. Priority is not
  // ranked: the first handle opened on a layer is asked first. Flags must be 0 (no sniff or drop
  // modes).
  contracts::Result<DivertHandle> OpenChecked(const std::string& filter, int layer, std::int16_t priority,
                                              std::uint64_t flags);

  // The Diverter operations, argument for argument.
  DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                    std::uint32_t* systemError);
  // A packet longer than the buffer is cut to it.
  bool Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
            std::uint32_t* readLength, std::uint32_t* systemError);
  bool Close(DivertHandle handle);
  bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags);

  // True while `handle` is open (for a diverter's own Send).
  bool IsOpen(DivertHandle handle) const { return handles_.Find(handle) != nullptr; }
  // See HandleTable::Offer: true when an open handle of `layer` took the packet.
  bool Offer(int layer, std::span<const std::uint8_t> packet, std::span<const std::uint8_t> address) {
    return handles_.Offer(layer, packet, address);
  }
  // Closes every handle, waking their receives; a diverter calls it before it goes away.
  void CloseAll() { handles_.RemoveAll(); }

 private:
  HandleTable handles_;
};

}  // namespace talvex::vmgw::standin
