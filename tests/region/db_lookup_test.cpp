#include "region/db.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "region/fixture_db.hpp"
#include "region/ipdb_bytes.hpp"

namespace talvex::region {
namespace {

using test::BE32;
using test::FileWith;
using test::MappedPrefix;
using test::Nodes;
using test::Record;

using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

IPv6 mapped(const IPv4& a) { return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a[0], a[1], a[2], a[3]}; }

DB load(const std::vector<std::byte>& file) {
  contracts::Result<DB> db = LoadBytes(file);
  if (!db.ok()) throw std::runtime_error(db.error().message());
  return std::move(db).value();
}

const DB& fixture() {
  static const DB db = [] {
    const auto bytes = test::FixtureDatabase();
    return load({bytes.begin(), bytes.end()});
  }();
  return db;
}

// --- Answers of a converted database (fixture_ranges.txt) -------------------------------------

struct AddressCase {
  const char* name;
  IPv4 address;
  std::string_view answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class RegionDBLookupAnswers : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RegionDBLookupAnswers, InBothAddressForms) {
  EXPECT_EQ(fixture().Lookup(GetParam().address), GetParam().answer);
  EXPECT_EQ(fixture().Lookup(mapped(GetParam().address)), GetParam().answer) << "IPv4-mapped form";
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, RegionDBLookupAnswers,
    ::testing::Values(
        AddressCase{"ProvinceAndCityJoinedWithoutSeparator", {1, 0, 2, 3}, "福建省福州市"},
        AddressCase{"CountryWhenProvinceAndCityAreEmpty", {1, 0, 0, 1}, "澳大利亚"},
        AddressCase{"CountryOfAWellKnownResolver", {8, 8, 8, 8}, "美国"},
        AddressCase{"ProvinceAlone", {1, 0, 5, 5}, "福建省"},
        AddressCase{"CityAlone", {1, 0, 9, 9}, "广州市"},
        AddressCase{"RangesThatDifferOnlyInTheirIspAnswerAlike", {114, 114, 115, 1}, "江苏省南京市"},
        AddressCase{"CountryWhenProvinceAndCityAreBlank", {198, 51, 100, 7}, "日本"},
        AddressCase{"UnknownWhenAllThreeFieldsAreBlank", {192, 0, 2, 1}, "未知地区"},
        AddressCase{"UnknownWhenAllThreeFieldsAreEmpty", {0, 1, 2, 3}, "未知地区"},
        AddressCase{"KeepsTheWhiteSpaceOfTheRecord", {203, 0, 113, 9}, " 广东省深圳市 "},
        AddressCase{"UnknownWhereTheSearchEndsOnNoData", {2, 2, 2, 2}, "未知地区"},
        AddressCase{"FirstAddressAfterARange", {1, 0, 16, 0}, "未知地区"},
        AddressCase{"LastAddressOfARange", {223, 255, 255, 255}, "浙江省杭州市"},
        AddressCase{"FirstAddressAfterTheLastRangeBelowTheTop", {224, 0, 0, 0}, "未知地区"},
        AddressCase{"TheVeryLastAddress", {255, 255, 255, 255}, "广播"},
        AddressCase{"JustBelowTheVeryLastAddress", {255, 255, 255, 254}, "未知地区"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// --- Address forms ------------------------------------------------------------------------------

TEST(RegionDBLookup, AnswersUnknownForAddressesOfOtherLengths) {
  for (const std::size_t length : {0u, 3u, 5u, 15u, 17u}) {
    const std::vector<std::uint8_t> address(length, 1);
    EXPECT_EQ(fixture().Lookup(address), "未知地区") << length << " bytes";
  }
}

// Node 0's one child is a record, which only a walk over an IPv6 address starting with bit 1 reaches.
std::vector<std::byte> ipv6RecordAtNodeZero(int ipVersion) {
  return FileWith(1, Nodes({{1, 3}}) + Record("") + Record("美国\t加利福尼亚州\t洛杉矶"), ipVersion);
}

TEST(RegionDBLookup, AnswersUnknownForIPv6WithoutWalkingAnIPv4OnlyDatabase) {
  const IPv6 address{0x80};
  EXPECT_EQ(load(ipv6RecordAtNodeZero(1)).Lookup(address), "未知地区");
  EXPECT_EQ(load(ipv6RecordAtNodeZero(3)).Lookup(address), "加利福尼亚州洛杉矶");
}

TEST(RegionDBLookup, AnswersUnknownForIPv4WhenTheDatabaseHoldsOnlyIPv6) {
  const DB db = load(FileWith(1, Nodes({{3, 3}}) + Record("") + Record("中国\t\t"), 2));
  EXPECT_EQ(db.Lookup(IPv4{1, 2, 3, 4}), "未知地区");
  EXPECT_EQ(db.Lookup(IPv6{0x20, 0x01}), "中国");
}

TEST(RegionDBLookup, TreatsANearlyMappedAddressAsIPv6) {
  // ::fffe:114.114.114.114 is not IPv4-mapped: on an IPv4-only database it has no region.
  const IPv6 address{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 114, 114, 114, 114};
  EXPECT_EQ(fixture().Lookup(address), "未知地区");
}

// --- Damaged tries ------------------------------------------------------------------------------

// Nodes 0..95 lead to node 96, the IPv4 root, whose children are given; `pool` follows the trie.
std::vector<std::byte> ipv4Trie(std::uint32_t nodeCount, std::uint32_t zero, std::uint32_t one,
                                const std::string& pool) {
  return FileWith(nodeCount, MappedPrefix(nodeCount, 96) + Nodes({{zero, one}}) + pool);
}

constexpr std::uint32_t kNodes = 97;
constexpr IPv4 kFirstBitZero{1, 2, 3, 4};
constexpr IPv4 kFirstBitOne{200, 1, 2, 3};

TEST(RegionDBLookup, StopsAtTheNodeCountInsteadOfReadingThePoolAsANode) {
  // The pool opens with 8 bytes that, read as node number kNodes, would lead to the record at pool
  // offset 8. The zero child is kNodes ("no data"), so the walk must end there.
  const std::string pool = BE32(kNodes + 8) + BE32(kNodes + 8) + Record("中国\t浙江省\t杭州市");
  const DB db = load(ipv4Trie(kNodes, kNodes, kNodes + 8, pool));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
  EXPECT_EQ(db.Lookup(kFirstBitOne), "浙江省杭州市");
}

TEST(RegionDBLookup, AnswersUnknownWhenThirtyTwoBitsEndInsideTheTrie) {
  // Node 96 is its own child: every walk stays on a node below the node count.
  const DB db = load(ipv4Trie(kNodes, 96, 96, Record("")));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
  EXPECT_EQ(db.Lookup(kFirstBitOne), "未知地区");
}

TEST(RegionDBLookup, AnswersUnknownForAChildPointingPastThePool) {
  const DB db = load(ipv4Trie(kNodes, kNodes + 1000, kNodes + 2, Record("") + Record("中国\t\t")));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
  EXPECT_EQ(db.Lookup(kFirstBitOne), "中国");
}

TEST(RegionDBLookup, AnswersUnknownForAChildPointingAtTheLastPoolByte) {
  // One byte is left for the 2-byte record length.
  const DB db = load(ipv4Trie(kNodes, kNodes + 3, kNodes + 3, Record("") + Record("")));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
}

TEST(RegionDBLookup, AnswersUnknownForARecordLongerThanThePool) {
  const std::string damaged = std::string("\0\x32", 2) + "中国";  // claims 50 bytes, holds 6
  const DB db = load(ipv4Trie(kNodes, kNodes + 2, kNodes + 10, Record("") + damaged + Record("日本\t\t")));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
  EXPECT_EQ(db.Lookup(kFirstBitOne), "日本");
}

TEST(RegionDBLookup, AnswersUnknownForANodeBeyondTheTrieData) {
  // The metadata counts 200 nodes, but the data part ends after node 96.
  const DB db = load(FileWith(200, MappedPrefix(200, 96) + Nodes({{150, 150}})));
  EXPECT_EQ(db.Lookup(kFirstBitZero), "未知地区");
}

// --- Languages and fields -----------------------------------------------------------------------

struct FieldsCase {
  const char* name;
  std::string metadataRest;
  std::string record;
  std::string_view answer;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }

class RegionDBLookupFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(RegionDBLookupFields, PicksTheLanguageAndFieldPositions) {
  // Node 0's zero child is the record: every IPv4 address answers with it.
  const std::string data = Nodes({{3, 1}}) + Record("") + Record(GetParam().record);
  const DB db = load(FileWith(1, data, 1, GetParam().metadataRest));
  EXPECT_EQ(db.Lookup(IPv4{1, 2, 3, 4}), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Metadata, RegionDBLookupFields,
    ::testing::Values(
        FieldsCase{"ChineseAfterEnglish",
                   R"("languages":{"EN":0,"CN":3},"fields":["country_name","region_name","city_name"])",
                   "Australia\tQueensland\tBrisbane\t澳大利亚\t昆士兰州\t布里斯班", "昆士兰州布里斯班"},
        FieldsCase{"NoChineseMeansPositionZero",
                   R"("languages":{"EN":3},"fields":["country_name","region_name","city_name"])",
                   "澳大利亚\t昆士兰州\t布里斯班\tAustralia\tQueensland\tBrisbane", "昆士兰州布里斯班"},
        FieldsCase{"FieldsInAnotherOrder", R"("languages":{"CN":0},"fields":["city_name","country_name","region_name"])",
                   "南京市\t中国\t江苏省", "江苏省南京市"},
        FieldsCase{"CityAbsentFromFields", R"("languages":{"CN":0},"fields":["country_name","region_name"])",
                   "中国\t江苏省\t南京市", "江苏省"},
        FieldsCase{"RecordShorterThanFields", R"("languages":{"CN":0},"fields":["country_name","region_name","city_name"])",
                   "中国", "中国"},
        FieldsCase{"NoFieldsAtAll", R"("languages":{"CN":0},"fields":[])", "中国\t江苏省\t南京市", "未知地区"},
        FieldsCase{"LanguagePastTheRecord", R"("languages":{"CN":6},"fields":["country_name","region_name","city_name"])",
                   "中国\t江苏省\t南京市", "未知地区"}),
    [](const ::testing::TestParamInfo<FieldsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::region
