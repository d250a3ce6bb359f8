/*
 * Turns the Diverter's raw calls, with their out-parameters for lengths and system error codes,
 * into Result and Status values. Buffers are checked before the diverter is called, and a missing
 * diverter counts as a failure. Errors carry the system's text for the reported code, or a fixed
 * message when the code is 0.
 */
#include "vmgw/wd_api.hpp"

#include <algorithm>
#include <cstdint>

#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "vmgw/address_record.hpp"
#include "vmgw/errors.hpp"

namespace talvex::vmgw {
namespace {

// The system's error, or `fallback` when it reports none.
contracts::Error systemErrorOr(std::uint32_t code, std::string_view fallback) {
  if (code == 0) return contracts::Error(std::string(fallback));
  return contracts::Error(platform::SystemErrorText(code));
}

}  // namespace

contracts::Result<DivertHandle> wdAPI::openHandleAtLayer(const std::string& filter, int layer) const {
  std::uint32_t systemError = 0;
  DivertHandle handle = 0;
  // With no diverter the handle stays 0 and the error stays 0, so the call fails with the no-cause
  // text.
  if (diverter_ != nullptr) handle = diverter_->Open(filter, layer, 0, 0, &systemError);
  if (handle != 0 && handle != kInvalidDivertHandle) return handle;
  if (systemError == 0) return contracts::Errorf(kOpenFailedNoCauseFormat, filter);
  const contracts::Error cause(platform::SystemErrorText(systemError));
  return contracts::Errorf(kOpenFailedFormat, filter, cause);
}

contracts::Result<std::size_t> wdAPI::recvPacket(DivertHandle handle, std::span<std::uint8_t> buf,
                                                  std::span<std::uint8_t> addr) const {
  if (buf.empty() || addr.size() < kAddressRecordSize) {
    return contracts::Errorf(kRecvBufferInvalidFormat, buf.size(), addr.size());
  }
  if (diverter_ == nullptr) return contracts::Error(std::string(kRecvFailed));
  std::uint32_t readLength = 0;
  std::uint32_t systemError = 0;
  // A buffer over 4 GiB is offered as UINT32_MAX bytes, since the diverter takes a 32-bit length.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(buf.size(), UINT32_MAX));
  if (!diverter_->Recv(handle, buf.data(), length, addr.data(), &readLength, &systemError)) {
    return systemErrorOr(systemError, kRecvFailed);
  }
  // Capped in case the diverter reports more bytes than it was given room for.
  return std::min<std::size_t>(readLength, buf.size());
}

contracts::Status wdAPI::sendPacket(DivertHandle handle, std::span<const std::uint8_t> pkt,
                                    std::span<const std::uint8_t> addr) const {
  if (pkt.empty() || addr.size() < kAddressRecordSize) return {};
  if (diverter_ == nullptr) return contracts::Error(std::string(kSendFailed));
  std::uint32_t written = 0;
  std::uint32_t systemError = 0;
  // The written count is not checked: success rests only on Send's return.
  if (!diverter_->Send(handle, pkt.data(), static_cast<std::uint32_t>(pkt.size()), addr.data(), &written,
                       &systemError)) {
    return systemErrorOr(systemError, kSendFailed);
  }
  return {};
}

void wdAPI::calcChecksums(std::span<std::uint8_t> pkt) const {
  if (pkt.empty() || diverter_ == nullptr) return;
  (void)diverter_->CalcChecksums(pkt.data(), static_cast<std::uint32_t>(pkt.size()), 0);
}

void wdAPI::closeHandle(DivertHandle handle) const {
  // Close's result is discarded, and a missing diverter makes this a no-op.
  if (diverter_ != nullptr) (void)diverter_->Close(handle);
}

}  // namespace talvex::vmgw
