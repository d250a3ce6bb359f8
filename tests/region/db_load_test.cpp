/*
 * Loads an IP region database from bytes and checks each damaged layout is rejected with its
 * message. The rejections cover a file too small to hold anything, a bad metadata length, metadata
 * that does not parse or has wrongly typed keys, sizes that disagree with the data part, and a
 * trie walk leaving the trie. Files are built from a length-prefixed metadata part and a data part
 * of trie nodes and records. Valid files show the metadata read back, the IPv4 prefix walk
 * stopping at the node count, and lookups not depending on the caller's buffer.
 */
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

using namespace std::string_view_literals;

using talvex::test::BytesOf;
using test::BE32;
using test::File;
using test::FileWith;
using test::Meta;
using test::Nodes;
using test::Record;

// Copies the fixture into a vector that tests may resize or overwrite.
std::vector<std::byte> fixtureBytes() {
  const auto bytes = test::FixtureDatabase();
  return {bytes.begin(), bytes.end()};
}

// Grows or shrinks the fixture by `change` bytes; growth is filled with zero bytes.
std::vector<std::byte> fixtureResized(std::ptrdiff_t change) {
  std::vector<std::byte> bytes = fixtureBytes();
  bytes.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bytes.size()) + change), std::byte{0});
  return bytes;
}

struct DamagedFile {
  const char* name;
  std::vector<std::byte> file;
  std::string_view error;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.name; }

class RegionLoadBytesRejects : public ::testing::TestWithParam<DamagedFile> {};

// Only the error message is compared.
TEST_P(RegionLoadBytesRejects, WithItsMessage) {
  const contracts::Result<DB> db = LoadBytes(GetParam().file);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().message(), GetParam().error);
}

// A single 8-byte trie node with both children 1, which equals the node count in a one-node file.
const std::string kEightNodeBytes = Nodes({{1, 1}});

INSTANTIATE_TEST_SUITE_P(
    DamagedFiles, RegionLoadBytesRejects,
    ::testing::Values(
        DamagedFile{"Empty", {}, "IP 地区库过小"},
        DamagedFile{"SevenBytes", BytesOf("\0\0\0\3{}x"sv), "IP 地区库过小"},
        DamagedFile{"MetadataLengthZero", BytesOf(BE32(0) + "{}{}"), "IP 地区库元数据无效"},
        DamagedFile{"MetadataLengthNegative", BytesOf(BE32(0xFFFFFFFF) + "{}{}"), "IP 地区库元数据无效"},
        DamagedFile{"MetadataLengthPastTheEnd", BytesOf(BE32(5) + "{}{}"), "IP 地区库元数据无效"},
        DamagedFile{"MetadataNotJson", File("{nope", ""), "IP 地区库元数据无法解析"},
        DamagedFile{"MetadataNotAnObject", File("[1,2,3]", ""), "IP 地区库元数据无法解析"},
        DamagedFile{"MetadataNotUtf8", File("{\"fields\":[\"\xFF\"]}", ""), "IP 地区库元数据无法解析"},
        DamagedFile{"NodeCountAsText", File(R"({"node_count":"1","total_size":8})", kEightNodeBytes),
                    "IP 地区库元数据无法解析"},
        DamagedFile{"NodeCountFraction", File(R"({"node_count":1.5,"total_size":8})", kEightNodeBytes),
                    "IP 地区库元数据无法解析"},
        DamagedFile{"FieldsNotAList", File(R"({"node_count":1,"total_size":8,"fields":"city_name"})", kEightNodeBytes),
                    "IP 地区库元数据无法解析"},
        DamagedFile{"LanguagesNotAnObject", File(R"({"node_count":1,"total_size":8,"languages":["CN"]})", kEightNodeBytes),
                    "IP 地区库元数据无法解析"},
        DamagedFile{"NodeCountZero", File(Meta(0, 8), kEightNodeBytes), "IP 地区库大小校验失败"},
        DamagedFile{"NodeCountNegative", File(Meta(-1, 8), kEightNodeBytes), "IP 地区库大小校验失败"},
        DamagedFile{"NodeCountMissing", File(R"({"total_size":8})", kEightNodeBytes), "IP 地区库大小校验失败"},
        DamagedFile{"TotalSizeNegative", File(Meta(1, -1), kEightNodeBytes), "IP 地区库大小校验失败"},
        DamagedFile{"OneByteLongerThanTotalSize", File(Meta(1, 8), kEightNodeBytes + "x"), "IP 地区库大小校验失败"},
        DamagedFile{"OneByteShorterThanTotalSize", File(Meta(1, 8), kEightNodeBytes.substr(0, 7)), "IP 地区库大小校验失败"},
        DamagedFile{"FixtureTruncated", fixtureResized(-1), "IP 地区库大小校验失败"},
        DamagedFile{"FixtureWithTrailingByte", fixtureResized(+1), "IP 地区库大小校验失败"},
        // Node 0 leads to node 1, which the 8-byte trie does not hold.
        DamagedFile{"PrefixChildPastTheTrie", FileWith(3, kEightNodeBytes), "IP 地区库节点越界"},
        // The metadata takes the whole file: an empty data part, so node 0 cannot be read.
        DamagedFile{"NoTrieAtAll", File(Meta(1, 0), ""), "IP 地区库节点越界"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

// The fixture is a real converted database, so it exercises the full metadata path.
TEST(RegionLoadBytes, ReadsTheMetadataOfAConvertedDatabase) {
  const contracts::Result<DB> db = LoadBytes(test::FixtureDatabase());
  ASSERT_TRUE(db.ok()) << db.error().message();
  const Metadata& m = db->metadata();
  EXPECT_EQ(m.IPVersion, 1);
  EXPECT_GT(m.NodeCount, 96);
  EXPECT_EQ(m.Languages, (std::map<std::string, std::int64_t>{{"CN", 0}}));
  EXPECT_EQ(m.Fields, (std::vector<std::string>{"country_name", "region_name", "city_name"}));
  // The converter writes the IPv4-mapped prefix as nodes 0 to 95.
  EXPECT_EQ(db->v4Offset(), 96u);
}

// Unknown keys and a null languages value are accepted, and null leaves the languages empty.
TEST(RegionLoadBytes, IgnoresUnknownAndNullKeys) {
  const std::string data = Nodes({{3, 1}}) + Record("") + Record("中国\t\t");
  const std::string meta = R"({"build":1700000000,"ip_version":1,"node_count":1,"total_size":)" +
                           std::to_string(data.size()) +
                           R"(,"languages":null,"fields":["country_name"],"extra":{"a":[1,2]}})";
  const contracts::Result<DB> db = LoadBytes(File(meta, data));
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_TRUE(db->metadata().Languages.empty());
  // The record's empty tab-separated fields do not appear in the answer.
  EXPECT_EQ(db->Lookup(std::array<std::uint8_t, 4>{1, 2, 3, 4}), "中国");
}

TEST(RegionLoadBytes, StopsThePrefixWalkAtTheFirstNumberOfNodeCountOrMore) {
  // Node 0's zero child is the node count ("no data"): IPv4 starts there and finds nothing.
  const contracts::Result<DB> empty = LoadBytes(FileWith(1, Nodes({{1, 1}})));
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  // The offset stops at 1, the node count, so every IPv4 lookup finds no data and gets the
  // unknown-region text.
  EXPECT_EQ(empty->v4Offset(), 1u);
  EXPECT_EQ(empty->Lookup(std::array<std::uint8_t, 4>{8, 8, 8, 8}), "未知地区");

  // Node 0's zero child is a record: every IPv4 address answers with it.
  const contracts::Result<DB> one = LoadBytes(FileWith(1, Nodes({{3, 1}}) + Record("") + Record("中国\t\t")));
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(one->v4Offset(), 3u);
  EXPECT_EQ(one->Lookup(std::array<std::uint8_t, 4>{8, 8, 8, 8}), "中国");
}

// The caller's buffer is zeroed after loading, yet lookups still find this fixture's answer, so
// the DB reads its own copy.
TEST(RegionLoadBytes, KeepsItsOwnCopyOfTheData) {
  std::vector<std::byte> bytes = fixtureBytes();
  const contracts::Result<DB> db = LoadBytes(bytes);
  ASSERT_TRUE(db.ok()) << db.error().message();
  std::fill(bytes.begin(), bytes.end(), std::byte{0});
  EXPECT_EQ(db->Lookup(std::array<std::uint8_t, 4>{114, 114, 114, 114}), "江苏省南京市");
}

}  // namespace
}  // namespace talvex::region
