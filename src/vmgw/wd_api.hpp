// wdAPI: the five diverter operations as the gateway calls them, with the checks and texts of the
// WinDivert 1.4 binding, the same over every diverter (the bound DLL, the in-memory diverter, the
// TUN diverter). A wdAPI without a diverter is the gateway without a bound DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "contracts/result.hpp"
#include "vmgw/diverter.hpp"

namespace talvex::vmgw {

class wdAPI {
 public:
  wdAPI() = default;
  explicit wdAPI(std::shared_ptr<Diverter> diverter) : diverter_(std::move(diverter)) {}

  bool bound() const noexcept { return diverter_ != nullptr; }

  // Priority 0, no flags. A returned 0 or all ones fails with "WinDivertOpen 失败（filter=%q）: %v"
  // (the system's text), or without the ": %v" when the system reports no error.
  contracts::Result<DivertHandle> openHandleAtLayer(const std::string& filter, int layer) const;
  // The bytes read, capped at the buffer's length. An empty buffer or a record under 24 bytes fails
  // before the diverter is asked.
  contracts::Result<std::size_t> recvPacket(DivertHandle handle, std::span<std::uint8_t> buf,
                                            std::span<std::uint8_t> addr) const;
  // An empty packet or a record under 24 bytes sends nothing and succeeds.
  contracts::Status sendPacket(DivertHandle handle, std::span<const std::uint8_t> pkt,
                               std::span<const std::uint8_t> addr) const;
  // Results are ignored: a checksum that cannot be computed leaves the packet as it is.
  void calcChecksums(std::span<std::uint8_t> pkt) const;
  void closeHandle(DivertHandle handle) const;

 private:
  std::shared_ptr<Diverter> diverter_;
};

}  // namespace talvex::vmgw
