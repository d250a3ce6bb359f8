// The DNS proxy's datagram queue: 16 answered at once, at most 1,024 waiting holding 4 MiB.
#include "vmgw/dns_queue.hpp"

#include <string>

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

using DNSTestQueue = dnsQueue<int>;

DNSTestQueue::Item queued(std::size_t length, int peer = 0) {
  return DNSTestQueue::Item{DNSBytes(length, 0), peer};
}

TEST(DNSQueue, AnswersSixteenAtOnceAndHandsAFreedSlotToTheOldestWaiting) {
  DNSTestQueue q;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(q.push(queued(40, i)));
  std::vector<int> started;
  while (auto item = q.startNext()) started.push_back(item->peer);
  ASSERT_EQ(started.size(), kDNSSlots);
  EXPECT_EQ(started.front(), 0);
  EXPECT_EQ(started.back(), 15);
  EXPECT_EQ(q.waiting(), 4u);
  EXPECT_EQ(q.waitingBytes(), 160u);

  const auto next = q.finishAndNext();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->peer, 16);
  EXPECT_EQ(q.active(), kDNSSlots);
  for (int i = 17; i < 20; ++i) ASSERT_EQ(q.finishAndNext()->peer, i);
  EXPECT_FALSE(q.finishAndNext());  // nothing waits: the slot is given back
  EXPECT_EQ(q.active(), kDNSSlots - 1);
  EXPECT_EQ(q.waitingBytes(), 0u);
}

struct QueueBoundCase {
  const char* name;
  std::size_t count;   // datagrams pushed while every slot is taken
  std::size_t length;  // bytes each
  std::size_t kept;    // how many wait afterwards
};

TEST(DNSQueue, DropsDatagramsBeyond1024WaitingOr4MiB) {
  const QueueBoundCase cases[] = {
      {"1,024 small ones wait", 1024, 100, 1024},
      {"the 1,025th is dropped", 1025, 100, 1024},
      {"a flood of 100,000", 100000, 100, 1024},
      {"64 of 65,535 bytes fit in 4 MiB", 64, 65535, 64},
      {"the 65th of 65,535 bytes passes 4 MiB", 65, 65535, 64},
      {"exactly 4 MiB", 64, 65536, 64},
  };
  for (const QueueBoundCase& c : cases) {
    DNSTestQueue q;
    for (std::size_t i = 0; i < kDNSSlots; ++i) ASSERT_TRUE(q.push(queued(12)));
    while (q.startNext()) {
    }
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < c.count; ++i) accepted += q.push(queued(c.length)) ? 1 : 0;
    EXPECT_EQ(accepted, c.kept) << c.name;
    EXPECT_EQ(q.waiting(), c.kept) << c.name;
    EXPECT_LE(q.waitingBytes(), kDNSWaitingBytesMax) << c.name;
    // A slot freed takes one from the queue, and the next datagram is taken again.
    ASSERT_TRUE(q.finishAndNext()) << c.name;
    EXPECT_TRUE(q.push(queued(12))) << c.name;
  }
}

}  // namespace
}  // namespace talvex::vmgw
