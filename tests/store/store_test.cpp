/*
 * Tests the file-backed Store as it opens a state file, falls back to its .bak copy, or runs a
 * legacy migration hook. Saves must write nodes and settings byte for byte through injected
 * password protection and a fixed clock, and leave the previous content as backup. Snapshots must
 * be copies that never show half of a save. Each test works on state.json in its own TempFolder
 * through the StoreTest fixture. Its Options swap in readable protection and SavedAt as the clock,
 * so written files can be compared with the fixtures, and every log line lands in logLines for
 * checking.
 */
#include "store/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.hpp"
#include "state_fixtures.hpp"
#include "support/node_record.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store {
namespace {

using contracts::NodeRecord;
using contracts::ProfileSettings;
using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Inverse of FakeProtect: strips the four-character enc: prefix, so "enc:pw" gives "pw". Any text
// without the prefix fails, as a password protected on another machine would; "from-elsewhere"
// therefore yields this error, which the log tests expect word for word.
contracts::Result<std::string> fakeUnprotect(std::string_view text) {
  if (!text.starts_with("enc:")) {
    return contracts::Error("DPAPI 解密失败: 该项不适用于在指定状态下使用。");
  }
  return std::string(text.substr(4));
}

class StoreTest : public ::testing::Test {
 protected:
  // Readable protection and a fixed clock, so the file's bytes are known in advance; no legacy
  // database is looked for, so a missing state file starts empty whatever the machine holds.
  StoreOptions Options() {
    // The designated initialiser sets migrateLegacy to null so no legacy lookup runs. The other
    // members keep their declared defaults until replaced below.
    StoreOptions options{.migrateLegacy = nullptr};
    // Captures this, which holds because every store in these tests dies with the fixture.
    options.log = [this](std::string_view line) { logLines.emplace_back(line); };
    options.protect = [](std::string_view pw) -> contracts::Result<std::string> { return testing::FakeProtect(pw); };
    options.unprotect = fakeUnprotect;
    // The clock is the plain function SavedAt, so every written savedAt equals the fixtures'
    // expected value.
    options.now = testing::SavedAt;
    return options;
  }

  // Records a nonfatal failure and returns null instead of aborting, so callers ASSERT_NE on the
  // pointer first. The streamed store.error() is only evaluated when the check fails, so it is
  // never read on success.
  std::unique_ptr<Store> OpenOK(StoreOptions options) {
    auto store = Store::OpenAt(path, std::move(options));
    EXPECT_TRUE(store.ok()) << store.error().message();
    return store.ok() ? std::move(store).value() : nullptr;
  }
  std::unique_ptr<Store> OpenOK() { return OpenOK(Options()); }

  // A state file holding `nodes` (JSON objects) and `settings` (a JSON object).
  void WriteState(std::string_view nodes, std::string_view settings = "{}") {
    // No savedAt key is written, so the reader must accept a file without one. Passing "" gives an
    // empty nodes array, and the default "{}" gives settings with every key missing.
    WriteFile(path, R"({"version":1,"nodes":[)" + std::string(nodes) + R"(],"settings":)" + std::string(settings) + "}");
  }

  TempFolder folder;
  // Declared after folder, so it is built after the folder exists; members initialise in
  // declaration order.
  const std::string path = folder.File("state.json");
  std::vector<std::string> logLines;
};

// Whole node vectors are compared below, which relies on MakeNode giving equal records for equal
// arguments.
NodeRecord node(std::string id, std::string host, std::string password = "") {
  return test::MakeNode({.id = std::move(id), .host = std::move(host), .port = 1080, .password = std::move(password)});
}

// ---- opening ------------------------------------------------------------------------------------

TEST_F(StoreTest, OpenWithoutFileStartsFromTheDefaultsAndWritesNothing) {
  // With no file and no migration hook the store holds the default profile and Open writes
  // nothing; the file first appears on a save.
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  const State state = store->Snapshot();
  EXPECT_TRUE(state.Nodes.empty());
  EXPECT_EQ(state.Settings, contracts::NewProfileSettings());
  EXPECT_FALSE(state.Migrated);
  EXPECT_FALSE(Exists(path));
}

TEST_F(StoreTest, OpenWithoutFileWritesTheMigratedStateAtOnce) {
  StoreOptions options = Options();
  // A hook that returns a state makes Open write it at once, passing the password through protect,
  // so the file holds enc:pw.
  options.migrateLegacy = []() -> std::optional<State> {
    State migrated;
    migrated.Nodes = {node("1", "legacy", "pw")};
    migrated.Settings = contracts::NewProfileSettings();
    migrated.Migrated = true;
    migrated.MigrationNote = "已从 3.3 旧库迁移：C:\\old\\talvex.db";
    return migrated;
  };
  auto store = OpenOK(std::move(options));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->Snapshot().Migrated);
  EXPECT_EQ(store->Snapshot().MigrationNote, "已从 3.3 旧库迁移：C:\\old\\talvex.db");
  ASSERT_TRUE(Exists(path));
  EXPECT_NE(ReadFile(path).find("\"passwordEnc\": \"enc:pw\""), std::string::npos);

  // The file now exists, so this Open does not migrate. Migrated is not a key of the stored
  // format, so the reopened store reports false with the same nodes.
  auto reopened = OpenOK();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Snapshot().Nodes, store->Snapshot().Nodes);
  EXPECT_FALSE(reopened->Snapshot().Migrated);
}

TEST_F(StoreTest, OpenWithoutFileAndWithoutLegacyDatabaseWritesNothing) {
  StoreOptions options = Options();
  int calls = 0;
  // Returning nullopt means there is nothing to migrate. The hook runs exactly once and no file is
  // created.
  options.migrateLegacy = [&calls]() -> std::optional<State> {
    ++calls;
    return std::nullopt;
  };
  auto store = OpenOK(std::move(options));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Exists(path));
}

TEST_F(StoreTest, OpenFailsWhenTheMigratedStateCannotBeWritten) {
  // A plain file named blocker stands where the state file's parent folder should be. Writing the
  // migrated state must fail, and Open must fail with it.
  WriteFile(folder.File("blocker"), "a file where the data folder should be");
  StoreOptions options = Options();
  options.migrateLegacy = []() -> std::optional<State> { return State{}; };
  auto store = Store::OpenAt(folder.File("blocker/state.json"), std::move(options));
  EXPECT_FALSE(store.ok());
}

TEST_F(StoreTest, OpenDoesNotMigrateWhenTheFileExists) {
  // A valid empty state file exists, so the hook, which fails the test if called, must not run.
  WriteState("");
  StoreOptions options = Options();
  options.migrateLegacy = []() -> std::optional<State> {
    ADD_FAILURE() << "migration ran";
    return std::nullopt;
  };
  OpenOK(std::move(options));
}

TEST_F(StoreTest, OpenReadsAFileWithAByteOrderMarkAsIfItHadNone) {
  // The three bytes are the UTF-8 byte order mark. Reading must skip it and yield exactly the
  // nodes of kFullStateFile.
  WriteFile(path, "\xEF\xBB\xBF" + std::string(testing::kFullStateFile));
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Snapshot().Nodes, (std::vector<NodeRecord>{testing::FullNode(), testing::BareNode()}));
}

TEST_F(StoreTest, OpenGivesEmptyHealthAndRegionTheirDefaults) {
  // Only an empty string gets a default. A single space counts as set and is kept as is.
  WriteState(R"({"id":"1","lastHealth":"","region":""},{"id":"2","lastHealth":" ","region":"x"})");
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  const State state = store->Snapshot();
  ASSERT_EQ(state.Nodes.size(), 2u);
  EXPECT_EQ(state.Nodes[0].LastHealth, "未验证");
  EXPECT_EQ(state.Nodes[0].Region, "未知地区");
  EXPECT_EQ(state.Nodes[1].LastHealth, " ");
  EXPECT_EQ(state.Nodes[1].Region, "x");
}

TEST_F(StoreTest, OpenReadsMissingKeysAsZeroAndNormalisesTheSettings) {
  // Missing keys read as zero values, not as profile defaults. The expectations trace
  // normalisation: "Game" gains .exe, "game.EXE" is dropped as equal to it but for case, "" is
  // dropped, a blank subnet is replaced, and WindowsPerNode 0 becomes 1.
  WriteState("", R"({"vmSubnet":"  ","customProcessNames":["Game","game.EXE",""]})");
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  const ProfileSettings s = store->Snapshot().Settings;
  EXPECT_FALSE(s.RemoteDNS);                // missing: off, not the default on
  EXPECT_EQ(s.WindowsPerNode, 1);           // missing: 0, normalised to 1
  EXPECT_EQ(s.VMSubnet, "192.168.80");      // blank
  EXPECT_EQ(s.CustomProcessNames, std::vector<std::string>{"Game.exe"});
  EXPECT_EQ(s.Mode, contracts::ProxyMode::kSequential);
  EXPECT_FALSE(s.BindingProcessNames.has_value());
}

TEST_F(StoreTest, OpenKeepsStoredTestResultsAsTheyAre) {
  // Clearing outdated results is the node tester's rule, applied by the application at start.
  WriteState(R"({"id":"1","lastHealth":"正常","lastLatencyMs":80,"udpCapable":2,
                 "lastCheckedAt":"2001-01-01T00:00:00Z"})");
  // The stored UdpCapable of 2 and the old timestamp come back unchanged, so Open applies no range
  // or age rule.
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  const NodeRecord n = store->Snapshot().Nodes.at(0);
  EXPECT_EQ(n.LastHealth, "正常");
  EXPECT_EQ(n.LastLatencyMs, 80);
  EXPECT_EQ(n.UdpCapable, 2);
  ASSERT_TRUE(n.LastCheckedAt.has_value());
  EXPECT_EQ(contracts::FormatRFC3339(*n.LastCheckedAt), "2001-01-01T00:00:00Z");
}

TEST_F(StoreTest, OpenFailsOnAFileThatIsNotTheStoredForm) {
  // Four inputs fail: cut-off JSON, an empty file, a port given as a string, and an impossible
  // date. Each must give the parse prefix, checked by rfind at 0 as a starts-with, with the
  // underlying error kept as cause.
  const std::string_view bad[] = {"{", "", R"({"nodes":[{"port":"1"}]})", R"({"nodes":[{"expiresOn":"2024-02-30"}]})"};
  for (std::string_view content : bad) {
    WriteFile(path, content);
    auto store = Store::OpenAt(path, Options());
    ASSERT_FALSE(store.ok()) << content;
    EXPECT_EQ(store.error().message().rfind("读取状态文件失败: ", 0), 0u) << store.error().message();
    EXPECT_NE(store.error().cause(), nullptr);
  }
}

TEST_F(StoreTest, OpenFailsWithTheSystemErrorOnAFileThatCannotBeRead) {
  // A folder at the file's path makes the read itself fail. That error must not start with the
  // parse prefix, but must name state.json.
  std::filesystem::create_directory(test::PathOf(path));
  auto store = Store::OpenAt(path, Options());
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().message().rfind("读取状态文件失败", 0), 0u) << store.error().message();
  EXPECT_NE(store.error().message().find("state.json"), std::string::npos) << store.error().message();
}

// ---- backup fallback ----------------------------------------------------------------------------

TEST_F(StoreTest, OpenUsesTheBackupWhenTheFileDoesNotParseAndSaysSo) {
  // The main file is cut off and the backup is good. Open uses the backup and logs exactly one
  // line naming both paths and the original read error.
  WriteFile(path, "{\"nodes\": [ {\"id\": \"1\", ");  // cut off
  WriteFile(path + ".bak", testing::kFullStateFile);
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Snapshot().Nodes.size(), 2u);
  EXPECT_EQ(store->Snapshot().Settings, testing::FullSettings());
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0].rfind("状态文件 " + path + " 无法使用（读取状态文件失败: ", 0), 0u) << logLines[0];
  EXPECT_NE(logLines[0].find("），已改用备份 " + path + ".bak"), std::string::npos) << logLines[0];
}

TEST_F(StoreTest, OpenUsesTheBackupWhenTheFileCannotBeRead) {
  // An unreadable main file also falls back to the backup, with one log line.
  std::filesystem::create_directory(test::PathOf(path));
  WriteFile(path + ".bak", testing::kDefaultStateFile);
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Snapshot().Settings, contracts::NewProfileSettings());
  EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(StoreTest, OpenFailsWithTheFilesErrorWhenTheBackupIsNoBetter) {
  // When the backup is empty or not JSON, Open fails with the main file's parse error, not the
  // backup's. Nothing is logged, since no fallback took place; logLines stays empty across both
  // rounds.
  const std::string_view backups[] = {"", "not json"};
  for (std::string_view backup : backups) {
    WriteFile(path, "[1,");
    WriteFile(path + ".bak", backup);
    auto store = Store::OpenAt(path, Options());
    ASSERT_FALSE(store.ok()) << backup;
    EXPECT_EQ(store.error().message().rfind("读取状态文件失败: ", 0), 0u);
    EXPECT_TRUE(logLines.empty());
  }
}

TEST_F(StoreTest, FirstSaveAfterTheFallbackKeepsTheGoodBackup) {
  // After a fallback, the first save must not rotate the garbage main file into .bak; the good
  // backup stays. The second save resumes the usual rule, so .bak then holds the first save's
  // content.
  WriteFile(path, "garbage");
  WriteFile(path + ".bak", testing::kFullStateFile);
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveNodes({node("1", "a")}).ok());
  EXPECT_EQ(ReadFile(path + ".bak"), testing::kFullStateFile);  // not "garbage"
  const std::string afterFirst = ReadFile(path);
  ASSERT_TRUE(store->SaveNodes({node("1", "b")}).ok());
  EXPECT_EQ(ReadFile(path + ".bak"), afterFirst);  // back to the usual refresh
}

// ---- saving -------------------------------------------------------------------------------------

TEST_F(StoreTest, SaveWritesTheStateFileByteForByte) {
  // Each save writes the whole state, so after both calls the file equals kFullStateFile exactly,
  // including the missing trailing newline.
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveSettings(testing::FullSettings()).ok());
  ASSERT_TRUE(store->SaveNodes({testing::FullNode(), testing::BareNode()}).ok());
  EXPECT_EQ(ReadFile(path), testing::kFullStateFile);
}

TEST_F(StoreTest, SaveAndOpenRoundTripTheState) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveSettings(testing::FullSettings()).ok());
  ASSERT_TRUE(store->SaveNodes({testing::FullNode(), testing::BareNode()}).ok());
  auto reopened = OpenOK();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Snapshot(), store->Snapshot());
}

TEST_F(StoreTest, SaveAndOpenRoundTripThroughThePlatformProtection) {
  // With the platform protection the plain password must not appear in the file. The empty
  // password of node 2 is written as an empty passwordEnc, and both read back as they were given.
  StoreOptions options{.migrateLegacy = nullptr};  // the platform's ProtectCredential and UnprotectCredential
  auto store = Store::OpenAt(path, options);
  ASSERT_TRUE(store.ok());
  ASSERT_TRUE((*store)->SaveNodes({node("1", "h", "p@ss 密码"), node("2", "h2", "")}).ok());
  const std::string file = ReadFile(path);
  EXPECT_EQ(file.find("p@ss"), std::string::npos);
  EXPECT_NE(file.find("\"passwordEnc\": \"\""), std::string::npos);
  auto reopened = Store::OpenAt(path, options);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)->Snapshot().Nodes.at(0).Password, "p@ss 密码");
  EXPECT_EQ((*reopened)->Snapshot().Nodes.at(1).Password, "");
}

TEST_F(StoreTest, SaveDoesNotStoreTheStatusTexts) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  NodeRecord n = node("1", "h");
  // Status texts stay in memory as given but are never written. The file has no "status"
  // substring, and a fresh Open reads them empty.
  n.StatusShort = "正常";
  n.StatusDetail = "细节";
  ASSERT_TRUE(store->SaveNodes({n}).ok());
  EXPECT_EQ(store->Snapshot().Nodes.at(0).StatusShort, "正常");  // memory keeps what it was given
  const std::string file = ReadFile(path);
  EXPECT_EQ(file.find("status"), std::string::npos);
  EXPECT_EQ(OpenOK()->Snapshot().Nodes.at(0).StatusShort, "");
}

TEST_F(StoreTest, SaveSettingsNormalisesBeforeWritingAndKeeping) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  // WindowsPerNode is clamped: 15 becomes 10, while 0 and -3 become 1. Memory and file both get
  // the clamped value; the trailing comma in the search keeps "1" from matching "10".
  const int given[] = {15, 0, -3};
  const int kept[] = {10, 1, 1};
  for (int i = 0; i < 3; ++i) {
    ProfileSettings s = contracts::NewProfileSettings();
    s.WindowsPerNode = given[i];
    ASSERT_TRUE(store->SaveSettings(s).ok());
    EXPECT_EQ(store->Snapshot().Settings.WindowsPerNode, kept[i]);
    EXPECT_NE(ReadFile(path).find("\"windowsPerNode\": " + std::to_string(kept[i]) + ","), std::string::npos);
  }
}

// Each save writes the full state from memory, so saving one half keeps the other, both in memory
// and in a reopened store.
TEST_F(StoreTest, SaveNodesKeepsTheSettingsAndSaveSettingsTheNodes) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveSettings(testing::FullSettings()).ok());
  ASSERT_TRUE(store->SaveNodes({node("1", "a")}).ok());
  EXPECT_EQ(store->Snapshot().Settings, testing::FullSettings());
  ASSERT_TRUE(store->SaveSettings(contracts::NewProfileSettings()).ok());
  EXPECT_EQ(store->Snapshot().Nodes, std::vector<NodeRecord>{node("1", "a")});
  EXPECT_EQ(OpenOK()->Snapshot().Nodes, std::vector<NodeRecord>{node("1", "a")});
}

// The first save has no earlier content and so makes no .bak. From then on, .bak always holds the
// content the save replaced.
TEST_F(StoreTest, EverySaveLeavesThePreviousContentAsBackup) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveNodes({node("1", "a")}).ok());
  EXPECT_FALSE(Exists(path + ".bak"));  // a new data folder has nothing to back up
  std::string previous = ReadFile(path);
  for (const char* host : {"b", "c"}) {
    ASSERT_TRUE(store->SaveNodes({node("1", host)}).ok());
    EXPECT_EQ(ReadFile(path + ".bak"), previous);
    previous = ReadFile(path);
  }
}

TEST_F(StoreTest, FailedProtectionAbortsTheSaveAndChangesNothing) {
  StoreOptions options = Options();
  // Protection fails only for the password "bad". The save must fail as a whole before any file is
  // touched: no .tmp is left, the file is unchanged, memory is unchanged, and the message wraps
  // the protection error.
  options.protect = [](std::string_view pw) -> contracts::Result<std::string> {
    if (pw == "bad") return contracts::Error("DPAPI 加密失败: 拒绝访问。");
    return testing::FakeProtect(pw);
  };
  auto store = OpenOK(std::move(options));
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveNodes({node("1", "a", "good")}).ok());
  const std::string before = ReadFile(path);

  auto st = store->SaveNodes({node("1", "a", "good"), node("2", "b", "bad")});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "密码加密失败，已中止写入: DPAPI 加密失败: 拒绝访问。");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_EQ(store->Snapshot().Nodes, std::vector<NodeRecord>{node("1", "a", "good")});
}

TEST_F(StoreTest, FailedWriteKeepsTheOldStateInMemoryAndOnDisk) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveNodes({node("1", "a")}).ok());
  const std::string before = ReadFile(path);
  // A folder at the .tmp path stops the temporary from being made. Both save kinds must fail and
  // leave memory unchanged, so RemoteDNS keeps its default true.
  std::filesystem::create_directory(test::PathOf(path + ".tmp"));  // the temporary cannot be made

  EXPECT_FALSE(store->SaveNodes({node("1", "changed")}).ok());
  ProfileSettings s = contracts::NewProfileSettings();
  s.RemoteDNS = false;
  EXPECT_FALSE(store->SaveSettings(s).ok());

  EXPECT_EQ(store->Snapshot().Nodes, std::vector<NodeRecord>{node("1", "a")});
  EXPECT_TRUE(store->Snapshot().Settings.RemoteDNS);
  EXPECT_EQ(ReadFile(path), before);
}

// ---- passwords this machine cannot decrypt ------------------------------------------------------

TEST_F(StoreTest, UndecryptablePasswordReadsEmptyAndIsLogged) {
  // A passwordEnc that unprotect rejects reads as an empty password. It gives one log line with
  // the node id and the unprotect error, but never the stored text.
  WriteState(R"({"id":"4","host":"h","port":1,"passwordEnc":"from-elsewhere"})");
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Snapshot().Nodes.at(0).Password, "");
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], "节点 4 的已存密码无法在本机解密（DPAPI 解密失败: 该项不适用于在指定状态下使用。），已原样保留");
  EXPECT_EQ(logLines[0].find("from-elsewhere"), std::string::npos);
}

TEST_F(StoreTest, UndecryptablePasswordIsWrittenBackUntilANewOneIsGiven) {
  // Node 4 is saved with its empty in-memory password, yet the store writes its original
  // passwordEnc back. It keeps doing so after a restart and on a SaveSettings, until a non-empty
  // password is given, which replaces it.
  WriteState(R"({"id":"4","host":"h","port":1,"passwordEnc":"from-elsewhere"},
                {"id":"5","host":"k","port":1,"passwordEnc":"enc:fine"})");
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  std::vector<NodeRecord> nodes = store->Snapshot().Nodes;
  nodes[0].Region = "香港";  // edited, password left as it was
  ASSERT_TRUE(store->SaveNodes(nodes).ok());
  EXPECT_NE(ReadFile(path).find("\"passwordEnc\": \"from-elsewhere\""), std::string::npos);
  EXPECT_NE(ReadFile(path).find("\"passwordEnc\": \"enc:fine\""), std::string::npos);

  // It survives a restart, too.
  auto reopened = OpenOK();
  ASSERT_NE(reopened, nullptr);
  ASSERT_TRUE(reopened->SaveSettings(contracts::NewProfileSettings()).ok());
  EXPECT_NE(ReadFile(path).find("\"passwordEnc\": \"from-elsewhere\""), std::string::npos);

  nodes = reopened->Snapshot().Nodes;
  nodes[0].Password = "typed again";
  ASSERT_TRUE(reopened->SaveNodes(nodes).ok());
  EXPECT_EQ(ReadFile(path).find("from-elsewhere"), std::string::npos);
  EXPECT_NE(ReadFile(path).find("\"passwordEnc\": \"enc:typed again\""), std::string::npos);
}

TEST_F(StoreTest, PasswordFromAnotherMachineReadsEmptyWithThePlatformProtection) {
  // Arbitrary bytes, base64 encoded, that the platform unprotection rejects. The file exists, so
  // the default options run no migration; Open succeeds with an empty password, logs once, and a
  // save writes the text back unchanged.
  std::vector<std::uint8_t> foreign(178);
  for (std::size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<std::uint8_t>(i * 31 + 1);
  const std::string text = platform::EncodeBase64(foreign);
  WriteState(R"({"id":"1","host":"h","port":1,"passwordEnc":")" + text + R"("})");
  StoreOptions options;
  options.log = [this](std::string_view line) { logLines.emplace_back(line); };
  auto store = Store::OpenAt(path, options);
  ASSERT_TRUE(store.ok()) << store.error().message();
  EXPECT_EQ((*store)->Snapshot().Nodes.at(0).Password, "");
  EXPECT_EQ(logLines.size(), 1u);
  ASSERT_TRUE((*store)->SaveNodes((*store)->Snapshot().Nodes).ok());
  EXPECT_NE(ReadFile(path).find(text), std::string::npos);
}

TEST_F(StoreTest, ManyUndecryptablePasswordsAreLoggedWithASummary) {
  std::string nodes;
  // All eight passwords fail to decrypt. The log holds five per-node lines and one summary line
  // for the remaining 8 - 5 = 3 nodes, making six.
  for (int i = 1; i <= 8; ++i) {
    if (i > 1) nodes += ",";
    nodes += R"({"id":")" + std::to_string(i) + R"(","host":"h)" + std::to_string(i) + R"(","passwordEnc":"x"})";
  }
  WriteState(nodes);
  OpenOK();
  ASSERT_EQ(logLines.size(), 6u);
  EXPECT_EQ(logLines.back(), "另有 3 个节点的已存密码同样无法解密，已原样保留");
}

// ---- snapshots ----------------------------------------------------------------------------------

TEST_F(StoreTest, SnapshotIsACopy) {
  // Snapshot returns a copy, so changing it leaves the store's nodes and settings as they were.
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveNodes({node("1", "a")}).ok());
  State copy = store->Snapshot();
  copy.Nodes.clear();
  copy.Settings.CustomProcessNames.push_back("x.exe");
  EXPECT_EQ(store->Snapshot().Nodes.size(), 1u);
  EXPECT_TRUE(store->Snapshot().Settings.CustomProcessNames.empty());
}

TEST_F(StoreTest, SnapshotsNeverSeeHalfASave) {
  auto store = OpenOK();
  ASSERT_NE(store, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // Round r saves r nodes, each with host round-r and Port r. A snapshot mixing two saves
  // therefore has a host differing from the first or a count differing from a port. An empty
  // snapshot from before the first save checks nothing.
  std::thread reader([&] {
    while (!done) {
      const State s = store->Snapshot();
      for (const NodeRecord& n : s.Nodes) {
        if (n.Host != s.Nodes.front().Host || s.Nodes.size() != static_cast<std::size_t>(n.Port)) ++torn;
      }
    }
  });
  for (int round = 1; round <= 30; ++round) {
    std::vector<NodeRecord> nodes;
    for (int i = 0; i < round; ++i) {
      NodeRecord n = node(std::to_string(i + 1), "round-" + std::to_string(round));
      n.Port = round;
      nodes.push_back(n);
    }
    ASSERT_TRUE(store->SaveNodes(nodes).ok());
  }
  // Set only after all 30 saves. The reader is joined before torn is read, so every snapshot it
  // took has been counted.
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace talvex::store
