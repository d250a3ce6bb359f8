/*
 * Keeps every handle's state in one map guarded by mu_, with wake_ as the condition variable that
 * Recv blocks on. Push, Close and FailNextRecv change a handle under the lock and then notify all
 * waiters, so a blocked Recv checks its handle again. Open and AddHandle hand out increasing
 * numbers from next_ and create the map entry. The next-open and per-handle receive failures are
 * cleared when used, while FailSends counts down. In counting-sink mode Send skips the lock and
 * only bumps the count.
 */
#include "support/memory_diverter.hpp"

#include <algorithm>
#include <span>

#include "vmgw/standin/checksums.hpp"

namespace talvex::test {
namespace {

constexpr std::uint32_t kInvalidHandleError = 6;  // ERROR_INVALID_HANDLE's number

}  // namespace

vmgw::DivertHandle MemoryDiverter::Open(const std::string& filter, int layer, std::int16_t priority,
                                        std::uint64_t flags, std::uint32_t* systemError) {
  const std::lock_guard lock(mu_);
  // Recorded before the failure check, so Opens() also lists a call that was made to fail.
  opens_.push_back(OpenCall{filter, layer, priority, flags});
  if (openFailure_) {
    const auto [result, error] = *openFailure_;
    // One-shot: the following open succeeds again, and the failed one took no handle number.
    openFailure_.reset();
    *systemError = error;
    return result;
  }
  const vmgw::DivertHandle handle = next_++;
  // operator[] creates an empty state, so a Recv on this handle blocks instead of reporting an
  // invalid handle.
  handles_[handle];
  return handle;
}

bool MemoryDiverter::Recv(vmgw::DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength,
                          std::uint8_t* address, std::uint32_t* readLength, std::uint32_t* systemError) {
  std::unique_lock lock(mu_);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    *systemError = kInvalidHandleError;
    return false;
  }
  HandleState& state = it->second;
  // The predicate also absorbs spurious wakeups. The checks below give a closed handle priority
  // over a pending failure, and a failure priority over queued packets.
  wake_.wait(lock, [&] { return state.closed || state.recvFailure || !state.queue.empty(); });
  if (state.closed) {
    *systemError = kDiverterClosedError;
    return false;
  }
  if (state.recvFailure) {
    *systemError = *state.recvFailure;
    state.recvFailure.reset();
    return false;
  }
  const DivertedPacket next = std::move(state.queue.front());
  state.queue.pop_front();
  // A packet longer than the buffer is cut: 1500 bytes into a 1000-byte buffer copies 1000,
  // reports 1000 and drops the other 500.
  const std::size_t n = std::min<std::size_t>(next.bytes.size(), packetLength);
  std::copy_n(next.bytes.begin(), n, packet);
  // Push padded or cut the record to kAddressRecordSize, so this copy stays inside it.
  std::copy_n(next.addr.begin(), vmgw::kAddressRecordSize, address);
  *readLength = static_cast<std::uint32_t>(n);
  return true;
}

bool MemoryDiverter::Send(vmgw::DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
                          const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) {
  *writeLength = packetLength;
  // Checked before the lock, so a benchmark's sends never contend on mu_; the length set above
  // still reports a full write.
  if (countingSink_.load(std::memory_order_relaxed)) {
    sendCount_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  const std::lock_guard lock(mu_);
  if (sendFailures_ > 0) {
    // FailSends(2, e): the next two sends fail with e and the third goes through.
    --sendFailures_;
    *writeLength = 0;
    *systemError = sendError_;
    return false;
  }
  // Counted before the handle check, so SendCount includes sends to unknown or closed handles.
  sendCount_.fetch_add(1, std::memory_order_relaxed);
  const auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.closed) {
    *systemError = kInvalidHandleError;
    return false;
  }
  it->second.sent.push_back(DivertedPacket{std::vector<std::uint8_t>(packet, packet + packetLength),
                                           std::vector<std::uint8_t>(address, address + vmgw::kAddressRecordSize)});
  return true;
}

bool MemoryDiverter::Close(vmgw::DivertHandle handle) {
  {
    const std::lock_guard lock(mu_);
    const auto it = handles_.find(handle);
    // The entry is kept after closing, so Closed() and Sent() still answer and a second Close also
    // returns true.
    if (it == handles_.end()) return false;
    it->second.closed = true;
  }
  // Every waiter is woken because several threads may block on this handle.
  wake_.notify_all();
  return true;
}

bool MemoryDiverter::CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t) {
  calcCalls_.fetch_add(1, std::memory_order_relaxed);
  return vmgw::standin::CalcIPv4Checksums(std::span(packet, packetLength));
}

vmgw::DivertHandle MemoryDiverter::AddHandle() {
  const std::lock_guard lock(mu_);
  const vmgw::DivertHandle handle = next_++;
  handles_[handle];
  return handle;
}

void MemoryDiverter::Push(vmgw::DivertHandle handle, std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> addr) {
  addr.resize(vmgw::kAddressRecordSize);
  {
    const std::lock_guard lock(mu_);
    // operator[] creates the handle if it is unknown, so a test can push to a number it never
    // opened.
    handles_[handle].queue.push_back(DivertedPacket{std::move(bytes), std::move(addr)});
  }
  wake_.notify_all();
}

void MemoryDiverter::FailNextOpen(vmgw::DivertHandle result, std::uint32_t systemError) {
  const std::lock_guard lock(mu_);
  openFailure_ = std::pair(result, systemError);
}

void MemoryDiverter::FailNextRecv(vmgw::DivertHandle handle, std::uint32_t systemError) {
  {
    const std::lock_guard lock(mu_);
    // A second call before the receive overwrites the first error rather than queueing both.
    handles_[handle].recvFailure = systemError;
  }
  wake_.notify_all();
}

void MemoryDiverter::FailSends(int count, std::uint32_t systemError) {
  const std::lock_guard lock(mu_);
  // Replaces any count still left instead of adding to it.
  sendFailures_ = count;
  sendError_ = systemError;
}

void MemoryDiverter::SetCountingSink(bool on) { countingSink_.store(on); }

std::vector<DivertedPacket> MemoryDiverter::Sent(vmgw::DivertHandle handle) const {
  const std::lock_guard lock(mu_);
  const auto it = handles_.find(handle);
  return it == handles_.end() ? std::vector<DivertedPacket>{} : it->second.sent;
}

std::uint64_t MemoryDiverter::SendCount() const { return sendCount_.load(); }

std::vector<OpenCall> MemoryDiverter::Opens() const {
  const std::lock_guard lock(mu_);
  return opens_;
}

int MemoryDiverter::CalcCalls() const { return calcCalls_.load(); }

bool MemoryDiverter::Closed(vmgw::DivertHandle handle) const {
  const std::lock_guard lock(mu_);
  const auto it = handles_.find(handle);
  return it != handles_.end() && it->second.closed;
}

}  // namespace talvex::test
