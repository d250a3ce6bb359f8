/*
 * Implements the divert calls in memory, with handles kept in handles_. OpenChecked checks the
 * layer and flags and parses the filter before registering a handle. Open wraps it for C-style
 * callers, returning kInvalidDivertHandle with an error code. Recv takes one packet off the
 * handle's queue, and Close removes the handle. CalcChecksums hands the buffer to
 * CalcIPv4Checksums.
 */
#include "vmgw/standin/divert_core.hpp"

#include <algorithm>
#include <cstring>

#include "vmgw/address_record.hpp"
#include "vmgw/standin/checksums.hpp"
#include "vmgw/standin/errors.hpp"

namespace talvex::vmgw::standin {
namespace {

// A null pointer means the caller wants no error code.
void setError(std::uint32_t* systemError, std::uint32_t code) {
  if (systemError != nullptr) *systemError = code;
}

}  // namespace

contracts::Result<DivertHandle> DivertCore::OpenChecked(const std::string& filter, int layer,
                                                        std::int16_t /*priority*/, std::uint64_t flags) {
  // Only these two layers are accepted; priority is ignored.
  if (layer != kLayerNetwork && layer != kLayerNetworkForward) {
    return contracts::Error("不支持的层：" + std::to_string(layer));
  }
  if (flags != 0) return contracts::Error("不支持的打开标志：" + std::to_string(flags));
  auto parsed = Filter::Parse(filter);
  if (!parsed) return std::move(parsed).error();
  return handles_.Add(std::move(parsed).value(), layer);
}

DivertHandle DivertCore::Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                              std::uint32_t* systemError) {
  auto handle = OpenChecked(filter, layer, priority, flags);
  if (!handle) {
    // Every OpenChecked failure maps to one code, and its message is dropped.
    setError(systemError, kErrorInvalidParameter);
    return kInvalidDivertHandle;
  }
  return *handle;
}

bool DivertCore::Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
                      std::uint32_t* readLength, std::uint32_t* systemError) {
  if (packet == nullptr || packetLength == 0) {
    setError(systemError, kErrorInvalidParameter);
    return false;
  }
  const auto open = handles_.Find(handle);
  if (!open) {
    setError(systemError, kErrorInvalidHandle);
    return false;
  }
  auto received = open->queue.Pop();
  if (!received) {
    setError(systemError, kErrorOperationAborted);
    return false;
  }
  // A longer packet is cut to the buffer: 1500 bytes into a 1024-byte buffer copies and reports
  // 1024, and the rest is lost.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(received->bytes.size(), packetLength));
  std::memcpy(packet, received->bytes.data(), length);
  // The address buffer must hold kAddressRecordSize bytes.
  if (address != nullptr) std::memcpy(address, received->address.data(), kAddressRecordSize);
  if (readLength != nullptr) *readLength = length;
  return true;
}

bool DivertCore::Close(DivertHandle handle) { return handles_.Remove(handle); }

bool DivertCore::CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t /*flags*/) {
  if (packet == nullptr || packetLength == 0) return false;
  // The IPv4 total-length field, not packetLength, bounds the checksummed bytes.
  return CalcIPv4Checksums(std::span<std::uint8_t>(packet, packetLength));
}

}  // namespace talvex::vmgw::standin
