/*
 * Loads the database built into the binary and checks it against well-known public addresses and
 * its own metadata. The parameterised suite shares one lazily loaded DB through a function-local
 * static, so the file is parsed once for all cases. The metadata test loads its own copy so it can
 * inspect the Result directly.
 */
#include "region/embedded_db.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "region/db.hpp"
#include "region/errors.hpp"

namespace talvex::region {
namespace {

// The embedded database is the real data set, so these are well-known public addresses with the
// regions that data set gives them.
struct WellKnown {
  const char* name;
  std::array<std::uint8_t, 4> address;
  std::string_view answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WellKnown& c, std::ostream* os) { *os << c.name; }

class RegionEmbeddedDatabase : public ::testing::TestWithParam<WellKnown> {
 protected:
  // Loading throws on failure rather than handing back a value, so a bad embedded file fails every
  // case with the loader's message instead of reading an empty result.
  static const DB& db() {
    static const DB loaded = [] {
      contracts::Result<DB> r = LoadBytes(EmbeddedRegionDatabase());
      if (!r.ok()) throw std::runtime_error(r.error().message());
      return std::move(r).value();
    }();
    return loaded;
  }
};

TEST_P(RegionEmbeddedDatabase, ResolvesAWellKnownAddress) {
  EXPECT_EQ(db().Lookup(GetParam().address), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    PublicAddresses, RegionEmbeddedDatabase,
    ::testing::Values(WellKnown{"Dns114InNanjing", {114, 114, 114, 114}, "江苏省南京市"},
                      WellKnown{"AliDnsInHangzhou", {223, 5, 5, 5}, "浙江省杭州市"},
                      WellKnown{"GoogleDnsInTheUnitedStates", {8, 8, 8, 8}, "美国"},
                      WellKnown{"CloudflareDnsInAustralia", {1, 1, 1, 1}, "澳大利亚"},
                      WellKnown{"LoopbackIsPrivate", {127, 0, 0, 1}, "内网IP"}),
    [](const ::testing::TestParamInfo<WellKnown>& info) { return std::string(info.param.name); });

TEST(RegionEmbeddedDatabaseFile, IsAnIPv4DatabaseWithChineseFields) {
  const contracts::Result<DB> db = LoadBytes(EmbeddedRegionDatabase());
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ(db->metadata().IPVersion, 1);
  EXPECT_EQ(db->metadata().Languages, (std::map<std::string, std::int64_t>{{"CN", 0}}));
  EXPECT_EQ(db->metadata().Fields, (std::vector<std::string>{"country_name", "region_name", "city_name"}));
  // More than 100000 nodes tells the real data set apart from a small hand-built trie.
  EXPECT_GT(db->metadata().NodeCount, 100000);
}

}  // namespace
}  // namespace talvex::region
