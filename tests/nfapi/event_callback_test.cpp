/*
 * Tests NewEventCallback1, which binds a handler to one of a fixed pool of kEventCallbackSlots
 * plain function entry points and returns an EventCallback that owns that slot. entry() gives the
 * TcpEventEntry a driver can call; it forwards the endpoint and record to the handler and returns
 * the handler's value. Destroying the EventCallback frees the slot and makes the entry return 0,
 * after first waiting for any call already inside the handler. Moving keeps the same entry, and a
 * handler's exception ends at the entry as 0.
 */
#include "nfapi/event_callback.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>


namespace talvex::nfapi {
namespace {

// Zeroes every byte, padding included, so fields the test does not set have a known value.
ConnectionRecord emptyRecord() {
  ConnectionRecord record;
  std::memset(&record, 0, sizeof record);
  return record;
}

TEST(NewEventCallback1, EntryPassesEndpointAndRecordToTheHandler) {
  std::uint64_t seenEndpoint = 0;
  ConnectionRecord* seenRecord = nullptr;
  contracts::Result<EventCallback> callback = NewEventCallback1([&](std::uint64_t endpoint, ConnectionRecord* record) {
    seenEndpoint = endpoint;
    seenRecord = record;
    record->filteringFlag = kConnectionBlock;
    return 7;
  });
  ASSERT_TRUE(callback.ok());
  ConnectionRecord record = emptyRecord();
  // The handler's 7 comes back through the entry, and its write to filteringFlag lands in the
  // caller's record.
  EXPECT_EQ(callback->entry()(0x1122334455667788ull, &record), 7);
  EXPECT_EQ(seenEndpoint, 0x1122334455667788ull);
  EXPECT_EQ(seenRecord, &record);
  EXPECT_EQ(record.filteringFlag, kConnectionBlock);
}

TEST(NewEventCallback1, EveryCallMakesADistinctEntryPoint) {
  int first = 0;
  int second = 0;
  auto a = NewEventCallback1([&](std::uint64_t, ConnectionRecord*) { return ++first; });
  auto b = NewEventCallback1([&](std::uint64_t, ConnectionRecord*) { return ++second; });
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->entry(), b->entry());
  // Calling a's entry reaches only a's handler. The record pointer can be null here because
  // neither handler reads it.
  a->entry()(1, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST(NewEventCallback1, FailsWhenEverySlotIsBoundAndRecoversAfterARelease) {
  std::vector<EventCallback> held;
  // Holds every slot at once, so the next request finds none free.
  for (std::size_t i = 0; i < kEventCallbackSlots; ++i) {
    auto callback = NewEventCallback1([](std::uint64_t, ConnectionRecord*) { return 0; });
    ASSERT_TRUE(callback.ok()) << i;
    held.push_back(std::move(*callback));
  }
  auto extra = NewEventCallback1([](std::uint64_t, ConnectionRecord*) { return 0; });
  ASSERT_FALSE(extra.ok());
  EXPECT_EQ(extra.error().message(), "事件回调入口已用尽（最多 16 个）");
  // Destroying one held callback frees its slot for the next request.
  held.pop_back();
  EXPECT_TRUE(NewEventCallback1([](std::uint64_t, ConnectionRecord*) { return 0; }).ok());
}

TEST(EventCallback, ReleasedEntryReturnsZeroWithoutCallingTheHandler) {
  int calls = 0;
  TcpEventEntry entry = nullptr;
  {
    auto callback = NewEventCallback1([&](std::uint64_t, ConnectionRecord*) { return ++calls; });
    ASSERT_TRUE(callback.ok());
    entry = callback->entry();
  }
  // The pointer outlives its binding: the freed entry answers 0 and never reaches the old handler.
  EXPECT_EQ(entry(1, nullptr), 0);
  EXPECT_EQ(calls, 0);
}

TEST(EventCallback, MovedBindingKeepsCallingTheSameHandler) {
  int calls = 0;
  auto callback = NewEventCallback1([&](std::uint64_t, ConnectionRecord*) { return ++calls; });
  ASSERT_TRUE(callback.ok());
  const TcpEventEntry entry = callback->entry();
  EventCallback moved = std::move(*callback);
  // The move keeps the slot bound, so the pointer taken before the move still reaches the same
  // handler.
  EXPECT_EQ(moved.entry(), entry);
  EXPECT_EQ(entry(1, nullptr), 1);
}

TEST(EventCallback, HandlerExceptionStopsAtTheEntryPoint) {
  auto callback = NewEventCallback1([](std::uint64_t, ConnectionRecord*) -> std::int32_t {
    throw std::runtime_error("boom");
  });
  ASSERT_TRUE(callback.ok());
  // The exception does not escape to the caller; the entry returns 0 instead.
  EXPECT_EQ(callback->entry()(1, nullptr), 0);
}

TEST(EventCallback, DestructionWaitsForACallInsideTheHandler) {
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  auto callback = NewEventCallback1([&](std::uint64_t, ConnectionRecord*) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
    return 0;
  });
  ASSERT_TRUE(callback.ok());
  const TcpEventEntry entry = callback->entry();
  // Plays the driver's thread. The handler sleeps 100 ms, and the main thread destroys the binding
  // as soon as the call is inside it.
  std::thread driverThread([entry] { entry(1, nullptr); });
  while (!inside) std::this_thread::yield();
  { EventCallback gone = std::move(*callback); }
  // finished being true right after destruction shows that the destructor blocked until the
  // handler returned. Had it not waited, finished would still be false.
  EXPECT_TRUE(finished);
  driverThread.join();
}

}  // namespace
}  // namespace talvex::nfapi
