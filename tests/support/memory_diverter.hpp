// MemoryDiverter: a diverter in memory for the gateway's tests, fuzz target and benchmark. Each
// handle has a queue the test fills (Push) and a record of every packet sent through it; Close
// wakes a receive blocked on the handle, which then fails. Opens, receives and sends can be made to
// fail. Checksums are the stand-in's. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vmgw/address_record.hpp"
#include "vmgw/diverter.hpp"

namespace talvex::test {

// The system error a receive on a closed handle reports (ERROR_OPERATION_ABORTED's number).
inline constexpr std::uint32_t kDiverterClosedError = 995;

struct DivertedPacket {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> addr;
};

struct OpenCall {
  std::string filter;
  int layer = 0;
  std::int16_t priority = 0;
  std::uint64_t flags = 0;
};

class MemoryDiverter final : public vmgw::Diverter {
 public:
  MemoryDiverter() = default;

  // Diverter implementation.
  vmgw::DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                          std::uint32_t* systemError) override;
  bool Recv(vmgw::DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
            std::uint32_t* readLength, std::uint32_t* systemError) override;
  bool Send(vmgw::DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
            const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) override;
  bool Close(vmgw::DivertHandle handle) override;
  bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) override;

  // A handle the test uses without opening it through the gateway.
  vmgw::DivertHandle AddHandle();
  // Queues one packet (and its record, padded or cut to 24 bytes) for the handle's next receive.
  void Push(vmgw::DivertHandle handle, std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> addr = {});
  // The next open returns `result` and reports `systemError`.
  void FailNextOpen(vmgw::DivertHandle result, std::uint32_t systemError);
  // The handle's next receive fails with `systemError` (0: the system reports none).
  void FailNextRecv(vmgw::DivertHandle handle, std::uint32_t systemError);
  // The next `count` sends fail with `systemError`.
  void FailSends(int count, std::uint32_t systemError);
  // Counting sink: sends are counted, not recorded, so a benchmark measures the sender.
  void SetCountingSink(bool on);

  std::vector<DivertedPacket> Sent(vmgw::DivertHandle handle) const;
  std::uint64_t SendCount() const;
  std::vector<OpenCall> Opens() const;
  int CalcCalls() const;
  bool Closed(vmgw::DivertHandle handle) const;

 private:
  struct HandleState {
    std::deque<DivertedPacket> queue;
    std::vector<DivertedPacket> sent;
    std::optional<std::uint32_t> recvFailure;
    bool closed = false;
  };

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::map<vmgw::DivertHandle, HandleState> handles_;
  vmgw::DivertHandle next_ = 1;
  std::vector<OpenCall> opens_;
  std::optional<std::pair<vmgw::DivertHandle, std::uint32_t>> openFailure_;
  int sendFailures_ = 0;
  std::uint32_t sendError_ = 0;
  // Outside the lock: in counting-sink mode a send touches nothing else.
  std::atomic<bool> countingSink_{false};
  std::atomic<std::uint64_t> sendCount_{0};
  std::atomic<int> calcCalls_{0};
};

}  // namespace talvex::test
