/*
 * Tests migration from the legacy SQLite database. legacyCandidates builds the search list:
 * TALVEX_LEGACY_DB first, then TALVEX2/talvex.db under ProgramData, LOCALAPPDATA and APPDATA, with
 * each value trimmed and blank ones skipped. migrateFirstReadable returns the state read from the
 * first path that opens as a database. MigrateLegacy combines the two. Store::OpenAt runs it
 * through StoreOptions, and Store::Open uses it by default, but only while no state file exists.
 * Tests that read fixture databases are guarded by TALVEX_REQUIRE_SQLITE_FIXTURES.
 */
#include "store/migrate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "fixtures/sqlite_fixture.hpp"
#include "platform/files.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// Builds root/TALVEX2/talvex.db with the platform separator, the path expected under each of the
// three folders.
std::string legacyPathUnder(std::string_view root) {
  return platform::JoinPath(platform::JoinPath(root, "TALVEX2"), "talvex.db");
}

// Puts a copy of a fixture database at `path`, making its folders.
void placeFixture(std::string_view fixture, const std::string& path) {
  // A fresh TempFolder lacks folders such as local/TALVEX2, so they are created before the file is
  // written.
  std::filesystem::create_directories(test::PathOf(path).parent_path());
  test::WriteFile(path, testing::ReadSqliteFixture(fixture));
}

// The four variables the search reads, set for one test.
struct LegacyEnvironment {
  ScopedEnvironment named;
  ScopedEnvironment programData;
  ScopedEnvironment localAppData;
  ScopedEnvironment appData;

  // Each member sets one variable for this object's lifetime. A blank value, as the tests below
  // show, gives no candidate.
  LegacyEnvironment(const std::string& db, const std::string& pd, const std::string& local, const std::string& app)
      : named("TALVEX_LEGACY_DB", db),
        programData("ProgramData", pd),
        localAppData("LOCALAPPDATA", local),
        appData("APPDATA", app) {}
};

TEST(LegacyCandidates, NamedDatabaseFirstThenTheThreeFolders) {
  TempFolder folder;
  const std::string pd = folder.File("pd");
  const std::string local = folder.File("local");
  const std::string app = folder.File("app");
  // The spaces and tab around the values check trimming. The expected list holds the
  // untrimmed-free paths in the fixed order: named file, ProgramData, LOCALAPPDATA, APPDATA.
  LegacyEnvironment env("  " + folder.File("named.db") + "\t", pd, " " + local + " ", app);
  EXPECT_EQ(legacyCandidates(), (std::vector<std::string>{folder.File("named.db"), legacyPathUnder(pd),
                                                          legacyPathUnder(local), legacyPathUnder(app)}));
}

TEST(LegacyCandidates, BlankVariablesGiveNoLocation) {
  TempFolder folder;
  const std::string local = folder.File("local");
  // Empty, whitespace-only and tab-only values are all skipped, so only LOCALAPPDATA's path
  // remains.
  LegacyEnvironment env(" \t ", "", local, " ");
  EXPECT_EQ(legacyCandidates(), (std::vector<std::string>{legacyPathUnder(local)}));
}

TEST(MigrateFirstReadable, PassesOverLocationsThatHoldNoReadableDatabase) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  TempFolder folder;
  const std::string missing = folder.File("missing.db");
  const std::string directory = folder.File("directory.db");
  std::filesystem::create_directories(test::PathOf(directory));
  const std::string empty = folder.File("empty.db");
  test::WriteFile(empty, "");
  const std::string garbage = folder.File("garbage.db");
  test::WriteFile(garbage, std::string(4096, 'g'));
  const std::string badPageSize = folder.File("bad-page-size.db");
  std::string bytes = testing::ReadSqliteFixture("legacy_without_tables");
  // Big-endian at header offset 16, 0x03E8 is not a power of two, so this otherwise intact
  // database fails to open and is passed over.
  bytes[16] = 0x03;  // 1000 bytes
  bytes[17] = static_cast<char>(0xE8);
  test::WriteFile(badPageSize, bytes);
  const std::string first = folder.File("first.db");
  placeFixture("legacy_v33", first);
  const std::string second = folder.File("second.db");
  placeFixture("legacy_old_schema", second);

  // Every path before first fails to read: a missing file, a directory, an empty file,
  // non-database bytes and a bad page size. first wins and second is never read. The note names
  // the chosen path, and the five nodes come from legacy_v33.
  auto state = migrateFirstReadable({missing, directory, empty, garbage, badPageSize, first, second});
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->Migrated);
  EXPECT_EQ(state->MigrationNote, "已从 3.3 旧库迁移：" + first);
  EXPECT_EQ(state->Nodes.size(), 5u);
}

TEST(MigrateFirstReadable, AReadableDatabaseWithoutTablesStillCounts) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  TempFolder folder;
  const std::string first = folder.File("first.db");
  placeFixture("legacy_without_tables", first);
  const std::string second = folder.File("second.db");
  placeFixture("legacy_v33", second);
  // A database that opens but lacks the expected tables still ends the search. second is ignored,
  // and the state has no nodes.
  auto state = migrateFirstReadable({first, second});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->MigrationNote, "已从 3.3 旧库迁移：" + first);
  EXPECT_TRUE(state->Nodes.empty());
}

TEST(MigrateFirstReadable, NoReadableLocationGivesNothing) {
  TempFolder folder;
  const std::string empty = folder.File("empty.db");
  test::WriteFile(empty, "");
  EXPECT_FALSE(migrateFirstReadable({}).has_value());
  // Both an empty list and a list with only unreadable entries give nullopt, not an empty state.
  EXPECT_FALSE(migrateFirstReadable({folder.File("missing.db"), empty, folder.File("")}).has_value());
}

TEST(MigrateLegacy, TakesTheFirstLocationOfTheEnvironmentThatReads) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  TempFolder folder;
  const std::string pd = folder.File("pd");
  const std::string local = folder.File("local");
  // LOCALAPPDATA holds legacy_old_schema and APPDATA holds legacy_v33. Getting three nodes with
  // the old host below shows LOCALAPPDATA's file was the one read.
  placeFixture("legacy_old_schema", legacyPathUnder(local));
  const std::string app = folder.File("app");
  placeFixture("legacy_v33", legacyPathUnder(app));
  // The named database does not exist and ProgramData holds none: LOCALAPPDATA's is taken.
  LegacyEnvironment env(folder.File("absent.db"), pd, local, app);
  auto state = MigrateLegacy();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->MigrationNote, "已从 3.3 旧库迁移：" + legacyPathUnder(local));
  ASSERT_EQ(state->Nodes.size(), 3u);
  EXPECT_EQ(state->Nodes[0].Host, "old.example.com");
}

TEST(MigrateLegacy, IsTheStoresMigrationWhenThereIsNoStateFile) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  TempFolder folder;
  const std::string legacy = folder.File("legacy.db");
  placeFixture("legacy_v33", legacy);
  LegacyEnvironment env(legacy, "", "", "");
  StoreOptions options;
  // OpenAt calls this hook when statePath does not exist. The migrated state is then written at
  // once, which the Exists check below confirms.
  options.migrateLegacy = MigrateLegacy;
  const std::string statePath = folder.File("data/state.json");
  auto store = Store::OpenAt(statePath, options);
  ASSERT_TRUE(store.ok()) << store.error().message();
  const State state = (*store)->Snapshot();
  EXPECT_TRUE(state.Migrated);
  EXPECT_EQ(state.MigrationNote, "已从 3.3 旧库迁移：" + legacy);
  ASSERT_EQ(state.Nodes.size(), 5u);
  // The first node's password comes out of the legacy database as plain text, spaces and
  // punctuation intact.
  EXPECT_EQ(state.Nodes[0].Password, "p@ss word!");
  EXPECT_TRUE(test::Exists(statePath));

  // Once the state file exists the legacy database is not looked at again.
  auto reopened = Store::OpenAt(statePath, options);
  ASSERT_TRUE(reopened.ok());
  // Reopening reads the state file, so Migrated is false. The equal nodes show the first save kept
  // everything that was migrated.
  EXPECT_FALSE((*reopened)->Snapshot().Migrated);
  EXPECT_EQ((*reopened)->Snapshot().Nodes, state.Nodes);
}

TEST(MigrateLegacy, IsWhatOpenDoesWithTheDefaultOptions) {
  TALVEX_REQUIRE_SQLITE_FIXTURES();
  TempFolder folder;
  const std::string local = folder.File("local");
  const std::string programData = folder.File("pd");
  placeFixture("legacy_v33", legacyPathUnder(local));
  LegacyEnvironment env("", programData, local, "");
  // The data folder is then "TALVEX_win7" beside the legacy one, the application log under "pd".
  ScopedEnvironment noDataFolder("TALVEX_DATA_DIR", "");

  auto store = Store::Open();
  ASSERT_TRUE(store.ok()) << store.error().message();
  EXPECT_EQ((*store)->path(), platform::JoinPath(platform::JoinPath(local, "TALVEX_win7"), "state.json"));
  EXPECT_TRUE((*store)->Snapshot().Migrated);
  EXPECT_EQ((*store)->Snapshot().Nodes.size(), 5u);
  EXPECT_TRUE(test::Exists((*store)->path()));
  // The migration note also goes to the application log under ProgramData/TALVEX, prefixed with
  // "[app]".
  const std::string log = test::ReadFile(platform::JoinPath(platform::JoinPath(programData, "TALVEX"), "talvex.log"));
  EXPECT_NE(log.find("[app] 已从 3.3 旧库迁移：" + legacyPathUnder(local)), std::string::npos) << log;
}

}  // namespace
}  // namespace talvex::store
