/*
 * Checks migrateFromDB, which reads an old SQLite database into a State of nodes and profile
 * settings. The inputs are fixture databases and one database built with the sqlite shell. Node
 * columns are taken by position, so rows of an older, shorter layout leave later fields at their
 * defaults. The profile comes only from a readable row whose key is the integer 1, and an
 * unreadable nodes table drops only the nodes. decryptPassword opens texts made by
 * platform::ProtectCredential and returns anything else unchanged.
 */
#include "store/detail/legacy_database.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "fixtures/sqlite_fixture.hpp"
#include "platform/credential.hpp"
#include "store/detail/normalize_settings.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store::detail {
namespace {

using contracts::DateOnly;
using contracts::NodeRecord;
using contracts::ProfileSettings;
using contracts::ProxyMode;

// Each expected node starts from MakeNode's defaults with these four fields set, and each test
// then fills in only what its row holds.
NodeRecord legacyNode(std::string id, bool enabled, std::string host, std::int32_t port) {
  return test::MakeNode({.id = std::move(id), .enabled = enabled, .host = std::move(host), .port = port});
}

// The nodes of legacy_v33.sql, as the migration must turn them out.
std::vector<NodeRecord> v33Nodes() {
  NodeRecord n1 = legacyNode("1", true, "10.0.0.1", 1080);
  n1.Username = "user";
  n1.Password = "p@ss word!";
  n1.Region = "香港";
  n1.ExpiresOn = DateOnly{2025, 12, 31};
  n1.SimulatorNumbers = "1-2";
  n1.MacAddress = "AA-BB-CC-DD-EE-FF";
  n1.LastLatencyMs = 120;
  n1.LastHealth = "正常";
  n1.UdpCapable = 1;

  NodeRecord n2 = legacyNode("2", false, "ss.example.com", 8388);
  n2.Password = "QUJDRA==";  // Base64 that opens with no key: kept as a plain password
  n2.Protocol = "shadowsocks";
  n2.Method = "aes-256-gcm";
  n2.UdpCapable = 2;

  NodeRecord n3 = legacyNode("3", false, "h3.example.com", 0);  // enabled NULL, port NULL
  n3.LastLatencyMs = 0;                                         // latency NULL counts as 0 ms
  n3.Protocol = "shadowsocks";                                  // empty protocol, a method
  n3.Method = "chacha20-ietf-poly1305";

  NodeRecord n4 = legacyNode("4", false, "host-4", 0);  // enabled a byte string, port a real
  n4.Username = "u4";
  n4.Password = "abcd";
  n4.Region = "r4";
  n4.LastLatencyMs = std::numeric_limits<std::int32_t>::max();
  n4.LastHealth = "延迟较高 850 ms";
  n4.Method = "aes-128-gcm";
  n4.UdpCapable = 7;

  NodeRecord n5 = legacyNode("5", true, "5.5.5.5", 70000);
  n5.ExpiresOn = DateOnly{2024, 2, 29};
  n5.LastLatencyMs = 0;
  n5.LastHealth = "连接超时";
  return {n1, n2, n3, n4, n5};
}

// The profile of legacy_v33.sql: zero values where its JSON has no key, remote DNS on because it
// has none for that, then normalised.
ProfileSettings v33Settings() {
  ProfileSettings s;
  s.Mode = ProxyMode::kBinding;
  s.WindowsPerNode = 10;
  s.CustomProcessNames = {"Game.exe"};
  s.RemoteDNS = true;
  s.VMRules = {{"A", "1"}};
  s.VMSubnet = "192.168.80";
  s.VMExcludedIDs = {"x"};
  return s;
}

State migrated(std::string_view fixture) {
  // A failed migration is reported and then gives an empty State, so the comparisons that follow
  // fail on content instead of dereferencing a failed Result.
  auto state = migrateFromDB(testing::SqliteFixturePath(fixture));
  EXPECT_TRUE(state.ok()) << fixture << ": " << (state.ok() ? "" : state.error().message());
  return state.ok() ? *std::move(state) : State{};
}

class MigrateFromDBV33 : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override { TALVEX_REQUIRE_SQLITE_FIXTURES(); }
};

TEST_P(MigrateFromDBV33, NodesTakeTheirColumnsByPosition) {
  const State state = migrated(GetParam());
  const std::vector<NodeRecord> expected = v33Nodes();
  ASSERT_EQ(state.Nodes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Comparing node by node names the ID of each node that differs, instead of printing both
    // whole lists.
    EXPECT_EQ(state.Nodes[i], expected[i]) << "node " << expected[i].ID;
  }
}

TEST_P(MigrateFromDBV33, ProfileComesFromTheRowKeyedOneThroughTheRowID) {
  const State state = migrated(GetParam());
  EXPECT_EQ(state.Settings, v33Settings());
  EXPECT_FALSE(state.Migrated);
  EXPECT_EQ(state.MigrationNote, "");
}

// The same script written in UTF-8, in UTF-16 of both byte orders, and with reserved bytes.
INSTANTIATE_TEST_SUITE_P(Encodings, MigrateFromDBV33,
                         ::testing::Values("legacy_v33", "legacy_v33_utf16le", "legacy_v33_utf16be_r64"));

TEST(MigrateFromDB, ShortRowsOfAnOlderLayoutLeaveTheLaterFieldsEmpty) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const State state = migrated("legacy_old_schema");
  // Fields that a row's columns do not reach keep MakeNode's values. That is why n7 and n8 set no
  // protocol, method or UDP value while n9 sets all three.
  NodeRecord n7 = legacyNode("7", true, "old.example.com", 1080);
  n7.Username = "u";
  n7.Password = "pw";
  n7.Region = "东京";
  n7.SimulatorNumbers = "3";
  n7.LastLatencyMs = 45;
  n7.LastHealth = "正常";
  NodeRecord n8 = legacyNode("8", true, "short.example.com", 1081);
  n8.LastLatencyMs = 0;
  NodeRecord n9 = legacyNode("9", true, "new.example.com", 8388);
  n9.Password = "pw9";
  n9.LastLatencyMs = 10;
  n9.Protocol = "shadowsocks";
  n9.Method = "aes-128-gcm";
  n9.UdpCapable = 1;
  EXPECT_EQ(state.Nodes, (std::vector<NodeRecord>{n7, n8, n9}));
}

TEST(MigrateFromDB, OnlyAReadableProfileRowWithIntegerKeyOneCounts) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  // Rows: key 2; key 1 that reads; key 1 with broken JSON; key 1 empty; key "1x" (a text).
  ProfileSettings expected;
  expected.Mode = ProxyMode::kSequential;
  expected.WindowsPerNode = 3;
  expected.RemoteDNS = false;  // the key is there and says so
  expected.VMGatewayEnabled = true;
  expected.VMSubnet = "10.1.2";
  expected.BindingProcessNames = std::vector<std::string>{"Emu.exe"};
  // The expected settings come from the one key-1 row that parses. The other rows are passed over
  // without making the migration fail.
  EXPECT_EQ(migrated("legacy_old_schema").Settings, expected);
}

TEST(MigrateFromDB, ADatabaseWithoutTheTablesGivesNoNodesAndTheDefaultProfile) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  const State state = migrated("legacy_without_tables");
  EXPECT_TRUE(state.Nodes.empty());
  // With neither table present the result equals a fresh profile after normalizeSettings, so
  // missing tables are not an error.
  EXPECT_EQ(state.Settings, normalizeSettings(contracts::NewProfileSettings()));
}

TEST(MigrateFromDB, AnUnreadableNodesTableLeavesOnlyTheNodesOut) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  std::string bytes = testing::ReadSqliteFixture("legacy_v33");
  auto intact = openSQLiteBytes(bytes);
  ASSERT_TRUE(intact.ok());
  auto root = intact->tableRoot("nodes");
  ASSERT_TRUE(root.ok());
  testing::PageBytes(bytes, intact->pageSize()).Put8(*root, 0, 10);  // an index page where the table was
  auto damaged = openSQLiteBytes(bytes);
  ASSERT_TRUE(damaged.ok());
  // migrateFromSQLite works on bytes already opened in memory, so the damaged copy never reaches
  // disk. Only the nodes are lost; the profile still reads as in the intact fixture.
  const State state = migrateFromSQLite(*damaged);
  EXPECT_TRUE(state.Nodes.empty());
  EXPECT_EQ(state.Settings, v33Settings());
}

TEST(MigrateFromDB, FailsWhenTheFileIsNoDatabase) {
  test::TempFolder folder;
  const std::string path = folder.File("talvex.db");
  test::WriteFile(path, std::string(200, 'x'));
  auto state = migrateFromDB(path);
  ASSERT_FALSE(state.ok());
  // A file of 200 'x' bytes fails with this exact message. A path that does not exist also fails,
  // but its message is not checked.
  EXPECT_EQ(state.error().message(), "不是有效的 SQLite 数据库");
  EXPECT_FALSE(migrateFromDB(folder.File("absent.db")).ok());
}

TEST(MigrateFromDB, AProtectedPasswordIsRecovered) {
  TALVEX_REQUIRE_SQLITE_SHELL();
  auto stored = platform::ProtectCredential("秘密 pass");
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  test::TempFolder folder;
  const std::string db = folder.File("talvex.db");
  // The protected text goes straight into the password column of a six-column table. The migration
  // must therefore accept a table that has only the leading columns.
  ASSERT_TRUE(testing::RunSqliteShell(folder, db,
                                      "CREATE TABLE nodes(id, enabled, host, port, username, password);\n"
                                      "INSERT INTO nodes VALUES ('1', 1, 'h', 1080, 'u', '" + *stored + "');\n"));
  auto state = migrateFromDB(db);
  ASSERT_TRUE(state.ok()) << state.error().message();
  ASSERT_EQ(state->Nodes.size(), 1u);
  EXPECT_EQ(state->Nodes[0].Password, "秘密 pass");
}

TEST(DecryptPassword, RecoversProtectedTextsAndKeepsEverythingElse) {
  auto stored = platform::ProtectCredential("秘密 pass");
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  const struct {
    std::string_view name;
    std::string stored;
    std::string password;
  } cases[] = {
      {"empty", "", ""},
      {"protected on this machine", *stored, "秘密 pass"},
      {"plain text that is no Base64", "p@ss word!", "p@ss word!"},
      {"Base64 that does not open", "QUJDRA==", "QUJDRA=="},
      {"a plain password that happens to be Base64", "abcd", "abcd"},
      {"Base64 of a protected text cut short", stored->substr(0, 8), stored->substr(0, 8)},
  };
  // Texts that cannot be opened are returned unchanged: plain text, Base64 of something not
  // protected, and a protected text cut to eight characters. A value that fails to open is
  // therefore kept as stored.
  for (const auto& c : cases) {
    EXPECT_EQ(decryptPassword(c.stored), c.password) << c.name;
  }
}

}  // namespace
}  // namespace talvex::store::detail
