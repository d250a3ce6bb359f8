// The DNS answer cache: 60 s whatever the TTLs, the query's own ID, and the 512-entry bound.
#include "vmgw/dns_cache.hpp"

#include <string>

#include <gtest/gtest.h>

#include "dns_builder.hpp"

namespace talvex::vmgw {
namespace {

using namespace std::chrono_literals;
using testing::dnsAnswerA;
using testing::dnsQuery;

// Hands the cache a clock that reads now through this, so moving now later ages every entry at
// once. The clock object must outlive the cache holding the lambda, which each test ensures by
// declaring it first.
class DNSCacheClock {
 public:
  DNSClock clock() {
    return [this] { return now; };
  }
  std::chrono::steady_clock::time_point now{1h};
};

TEST(DNSCache, ServesAnAnswerFor60sWithTheAskingQuerysID) {
  struct Case {
    std::chrono::milliseconds after;
    bool hit;
  };
  // 59999 ms still hits and 60000 ms misses, so an entry lasts strictly less than 60 s after put,
  // whatever the record's TTL of 300 says.
  const Case cases[] = {{0ms, true}, {59999ms, true}, {60000ms, false}, {3600000ms, false}};
  for (const Case& c : cases) {
    DNSCacheClock t;
    dnsCache cache(t.clock());
    const DNSBytes answer = dnsAnswerA(0x1111, "example.com", {203, 0, 113, 5});
    cache.put(dnsCacheKey(dnsQuery(0x1111, "example.com")), answer);
    t.now += c.after;
    // The ID and letter case differ here: the key is lowercased so it still matches, and get takes
    // the asking query to write its ID 0x2222 into the copy it returns.
    const DNSBytes second = dnsQuery(0x2222, "EXAMPLE.com");
    const auto got = cache.get(dnsCacheKey(second), second);
    ASSERT_EQ(got.has_value(), c.hit) << c.after.count();
    if (!c.hit) continue;
    EXPECT_EQ(dnsID(*got), 0x2222);
    // Only the two ID bytes may differ from what was put; the remaining bytes and the length stay
    // as stored.
    EXPECT_TRUE(std::equal(answer.begin() + 2, answer.end(), got->begin() + 2));
    EXPECT_EQ(got->size(), answer.size());
  }
}

TEST(DNSCache, KeepsAPrivateCopy) {
  dnsCache cache;
  DNSBytes answer = dnsAnswerA(1, "example.com", {203, 0, 113, 5});
  cache.put("k", answer);
  // Overwriting the caller's buffer after put must not reach the stored answer, so the A record
  // still reads 203.0.113.5.
  answer.assign(answer.size(), 0xEE);
  const auto got = cache.get("k", dnsQuery(3, "example.com"));
  ASSERT_TRUE(got);
  EXPECT_EQ(firstARecord(*got), (IPv4{203, 0, 113, 5}));
}

// Fills the cache with `count` distinct keys "k0".."k<count-1>", then expires them when asked.
struct CacheBoundCase {
  const char* name;
  std::size_t before;  // entries held
  bool expired;        // the held entries are past their 60 s
  std::string key;     // the key put next
  std::size_t after;   // entries held then
};

TEST(DNSCache, EmptiesWhenHolding512AndTheKeyIsNew) {
  // A new key arriving while 512 are held empties the whole cache before it is stored, leaving 1.
  // Replacing a key already held never empties it, even when every entry has expired, so the count
  // stays at 512.
  const CacheBoundCase cases[] = {
      {"511 held, a new key", 511, false, "new", 512},
      {"512 held, a new key: emptied first", 512, false, "new", 1},
      {"512 held, a held key replaced", 512, false, "k7", 512},
      {"512 held and expired, an expired key replaced", 512, true, "k7", 512},
      {"512 held and expired, a new key", 512, true, "new", 1},
  };
  for (const CacheBoundCase& c : cases) {
    DNSCacheClock t;
    dnsCache cache(t.clock());
    const DNSBytes answer = dnsAnswerA(1, "example.com", {203, 0, 113, 5});
    for (std::size_t i = 0; i < c.before; ++i) cache.put("k" + std::to_string(i), answer);
    if (c.expired) t.now += 61s;
    cache.put(c.key, answer);
    EXPECT_EQ(cache.size(), c.after) << c.name;
    // get reuses answer as the asking query, so this only checks that the entry is present.
    EXPECT_TRUE(cache.get(c.key, answer)) << c.name;
  }
}

TEST(DNSCache, NeverHoldsMoreThan512) {
  dnsCache cache;
  const DNSBytes answer = dnsAnswerA(1, "example.com", {203, 0, 113, 5});
  // Puts far past the bound and checks after each put that the size never exceeds kDNSCacheMax.
  for (int i = 0; i < 2000; ++i) {
    cache.put("k" + std::to_string(i), answer);
    ASSERT_LE(cache.size(), kDNSCacheMax) << i;
  }
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace talvex::vmgw
