/*
 * Checks PacketQueue, the bounded queue of diverted packets: first-in first-out order, refusing
 * and counting pushes beyond capacity, and Close. Close must wake a Pop blocked on an empty queue,
 * and after it the queue hands out nothing, discards what it held and refuses new pushes. A last
 * test pushes from four threads into one consumer and expects every packet to arrive.
 */
#include "vmgw/standin/packet_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace talvex::vmgw::standin {
namespace {

// Tags both the bytes and byte 16 of the address record with the same value, so the tests can see
// that a packet and its address stay together through the queue.
DivertedPacket packetOf(std::uint8_t first) {
  DivertedPacket packet;
  packet.bytes = {first, 0x00};
  packet.address[16] = first;
  return packet;
}

TEST(PacketQueue, HandsPacketsOutInTheOrderTheyCame) {
  PacketQueue queue(4);
  ASSERT_TRUE(queue.Push(packetOf(1)));
  ASSERT_TRUE(queue.Push(packetOf(2)));
  for (std::uint8_t expected : {1, 2}) {
    auto packet = queue.Pop();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->bytes[0], expected);
    EXPECT_EQ(packet->address[16], expected);
  }
}

// Capacity 2: the third push returns false and raises dropped() to 1 without changing size; after
// one pop there is room again.
TEST(PacketQueue, DropsAndCountsWhatAFullQueueCannotHold) {
  PacketQueue queue(2);
  EXPECT_TRUE(queue.Push(packetOf(1)));
  EXPECT_TRUE(queue.Push(packetOf(2)));
  EXPECT_FALSE(queue.Push(packetOf(3)));
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.dropped(), 1u);
  EXPECT_EQ(queue.Pop()->bytes[0], 1);
  EXPECT_TRUE(queue.Push(packetOf(4)));
}

// Default capacity; the async task signals before calling Pop, and the 50 ms timeout confirms Pop
// is waiting rather than returning empty.
TEST(PacketQueue, CloseWakesABlockedPop) {
  PacketQueue queue;
  std::promise<void> started;
  auto popped = std::async(std::launch::async, [&] {
    started.set_value();
    return queue.Pop();
  });
  started.get_future().wait();
  // The pop must still be waiting: nothing was queued.
  EXPECT_EQ(popped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  queue.Close();
  ASSERT_EQ(popped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(popped.get().has_value());
}

// A packet queued before Close is not delivered: Pop returns empty and size() falls to 0.
TEST(PacketQueue, ClosedQueueDropsWhatIsQueuedAndRefusesMore) {
  PacketQueue queue;
  ASSERT_TRUE(queue.Push(packetOf(1)));
  queue.Close();
  EXPECT_TRUE(queue.closed());
  EXPECT_FALSE(queue.Pop().has_value());
  EXPECT_FALSE(queue.Push(packetOf(2)));
  EXPECT_EQ(queue.size(), 0u);
}

// Capacity equals 4 × 200 = 800, every packet the producers send, so no push can be refused and
// dropped() must stay 0.
TEST(PacketQueue, ManyProducersOneConsumerLoseNothingBelowCapacity) {
  constexpr int kProducers = 4;
  constexpr int kEach = 200;
  PacketQueue queue(kProducers * kEach);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.Push(packetOf(static_cast<std::uint8_t>(p)));
    });
  }
  int counts[kProducers] = {};
  for (int i = 0; i < kProducers * kEach; ++i) {
    auto packet = queue.Pop();
    ASSERT_TRUE(packet.has_value());
    // bytes[0] holds the producer's index 0..3, so each counter must reach 200.
    ++counts[packet->bytes[0]];
  }
  for (auto& producer : producers) producer.join();
  for (int count : counts) EXPECT_EQ(count, kEach);
  EXPECT_EQ(queue.dropped(), 0u);
}

}  // namespace
}  // namespace talvex::vmgw::standin
