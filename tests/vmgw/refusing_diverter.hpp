// A diverter that refuses the opens the test names (by layer and the filter's first words) with
// ERROR_ACCESS_DENIED's number and hands everything else to the diverter below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "vmgw/diverter.hpp"

namespace talvex::vmgw::testing {

inline constexpr std::uint32_t kAccessDenied = 5;

class RefusingDiverter final : public Diverter {
 public:
  using Refuse = std::function<bool(const std::string& filter, int layer)>;

  RefusingDiverter(std::shared_ptr<Diverter> below, Refuse refuse)
      : below_(std::move(below)), refuse_(std::move(refuse)) {}

  // Diverter implementation.
  DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                    std::uint32_t* systemError) override {
    // An empty refuse function refuses nothing. A refused open never reaches the diverter below,
    // so it holds no handle for it.
    if (refuse_ && refuse_(filter, layer)) {
      *systemError = kAccessDenied;
      return kInvalidDivertHandle;
    }
    // Here systemError is filled in by the diverter below, not by this one.
    return below_->Open(filter, layer, priority, flags, systemError);
  }
  // Packets, closes and checksums pass through unchanged, so handles opened below keep working
  // through this wrapper.
  bool Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
            std::uint32_t* readLength, std::uint32_t* systemError) override {
    return below_->Recv(handle, packet, packetLength, address, readLength, systemError);
  }
  bool Send(DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength, const std::uint8_t* address,
            std::uint32_t* writeLength, std::uint32_t* systemError) override {
    return below_->Send(handle, packet, packetLength, address, writeLength, systemError);
  }
  bool Close(DivertHandle handle) override { return below_->Close(handle); }
  bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) override {
    return below_->CalcChecksums(packet, packetLength, flags);
  }

  // Refusals for the three handles Start opens.
  static bool forwardHandle(const std::string& filter, int layer) {
    // The rfind(..., 0) == 0 form is a prefix test. It refuses forward-layer opens whose filter
    // starts with this text.
    return layer == kLayerNetworkForward && filter.rfind("ip and (tcp or udp)", 0) == 0;
  }
  static bool dropHandle(const std::string& filter, int layer) {
    // Refuses the remaining forward-layer opens, so the two predicates split that layer between
    // them and leave network-layer opens alone.
    return layer == kLayerNetworkForward && filter.rfind("ip and (tcp or udp)", 0) != 0;
  }

 private:
  std::shared_ptr<Diverter> below_;
  Refuse refuse_;
};

}  // namespace talvex::vmgw::testing
