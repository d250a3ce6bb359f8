// The NAT table: stored values, refreshing on lookup, and the idle limit.
#include "vmgw/nat_table.hpp"

#include <gtest/gtest.h>

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;

// The lambda captures this and reads now on every call, so advancing now moves the table's time.
// The FakeClock must therefore outlive its table.
class FakeClock {
 public:
  NATClock clock() {
    return [this] { return now; };
  }
  std::chrono::steady_clock::time_point now{1h};
};

// Only replyPort varies between calls. seen is left default, since the tests expect the table to
// stamp it.
natValue value(std::uint16_t replyPort) { return natValue{{192, 168, 170, 1}, 7780, {127, 0, 0, 80}, replyPort, {}}; }

// A second put under the same key replaces the first (size stays 1), and seen is the clock's time
// at the put.
TEST(NATTable, PutStoresACopyAndReplaces) {
  FakeClock t;
  const auto table = newNATTable(t.clock());
  table->put({6, "192.168.170.10", 40000}, value(443));
  table->put({6, "192.168.170.10", 40000}, value(80));
  const auto got = table->get(6, "192.168.170.10", 40000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->replyPort, 80);
  EXPECT_EQ(got->seen, t.now);
  EXPECT_EQ(table->size(), 1u);
}

// The key is protocol, guest address and port; changing any one of the three misses.
TEST(NATTable, KeysDifferByProtocolAddressAndPort) {
  const auto table = newNATTable();
  table->put({6, "192.168.170.10", 40000}, value(443));
  EXPECT_FALSE(table->get(17, "192.168.170.10", 40000));
  EXPECT_FALSE(table->get(6, "192.168.170.11", 40000));
  EXPECT_FALSE(table->get(6, "192.168.170.10", 40001));
  EXPECT_TRUE(table->get(6, "192.168.170.10", 40000));
}

struct PruneCase {
  const char* name;
  std::chrono::seconds idle;
  bool stays;
};

class NATPrune : public ::testing::TestWithParam<PruneCase> {};

// The limit is inclusive: an entry idle exactly 600 s stays, while one idle 601 s is removed.
TEST_P(NATPrune, RemovesEntriesIdleLongerThanTheLimit) {
  FakeClock t;
  const auto table = newNATTable(t.clock());
  table->put({6, "192.168.170.10", 40000}, value(443));
  t.now += GetParam().idle;
  table->prune(600s);
  EXPECT_EQ(table->get(6, "192.168.170.10", 40000).has_value(), GetParam().stays);
}

INSTANTIATE_TEST_SUITE_P(Idle, NATPrune,
                         ::testing::Values(PruneCase{"Touched599sAgo", 599s, true}, PruneCase{"Touched600sAgo", 600s, true},
                                           PruneCase{"Touched601sAgo", 601s, false}),
                         [](const ::testing::TestParamInfo<PruneCase>& info) { return std::string(info.param.name); });

// The lookup at 500 s restamps seen. At 1000 s the entry has been idle only 500 s, which is within
// 600 s, so it survives, and the final get restamps seen again.
TEST(NATTable, GetRefreshesSeenSoTheEntryOutlivesItsStore) {
  FakeClock t;
  const auto table = newNATTable(t.clock());
  table->put({17, "192.168.170.10", 5000}, value(53));
  t.now += 500s;
  ASSERT_TRUE(table->get(17, "192.168.170.10", 5000));
  t.now += 500s;  // 1,000 s after the store, 500 s after the lookup
  table->prune(600s);
  const auto got = table->get(17, "192.168.170.10", 5000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->seen, t.now);
}

// On a missing key, replaceIfPresent returns false and inserts nothing. Over an existing entry it
// replaces the value and restamps seen to the current time. put and get also take the guest as an
// IPv4 value.
TEST(NATTable, ReplaceIfPresentStoresOnlyOverAnExistingEntry) {
  FakeClock t;
  const auto table = newNATTable(t.clock());
  const IPv4 guest{192, 168, 170, 10};
  EXPECT_FALSE(table->replaceIfPresent(6, guest, 40000, value(443)));
  EXPECT_EQ(table->size(), 0u);

  table->put(6, guest, 40000, value(443));
  t.now += 300s;
  EXPECT_TRUE(table->replaceIfPresent(6, guest, 40000, value(80)));
  const auto got = table->get(6, guest, 40000);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->replyPort, 80);
  EXPECT_EQ(got->seen, t.now);
  EXPECT_EQ(table->size(), 1u);
}

}  // namespace
}  // namespace talvex::vmgw
