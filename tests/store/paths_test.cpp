/*
 * Tests how the data directory is chosen. ChooseDataDirectory gets environment variables, known
 * folders and file operations from a DataDirectorySystem. FakeSystem answers with set facts and
 * records each directory made and each file written or removed. The order checked is this. First
 * comes a trimmed TALVEX_DATA_DIR, made absolute when possible and used even if it cannot be
 * created. Next is TALVEX_win7 under LOCALAPPDATA, or else under the known local folder, kept only
 * if it can be created and a probe file written there. Last is Data beside the executable, in the
 * working folder, or a relative Data.
 */
#include "store/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::store {
namespace {

// Paths in the expectations are written with "/"; the store joins with the platform's separator.
std::string native(std::string path) {
  // On platforms whose separator is already '/', this changes nothing. Elsewhere it turns each '/'
  // into the native separator, so expectations compare with what the store joins.
  std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

// Invented facts, with a record of what the choice did.
class FakeSystem final : public DataDirectorySystem {
 public:
  // std::less<> lets find take the string_view name without building a std::string.
  std::map<std::string, std::string, std::less<>> env;
  std::string knownFolder;
  std::string executable;
  std::string working;
  bool absoluteFails = false;
  // Matching is exact against the path the chooser passes, so cases insert native(...) paths.
  std::set<std::string> mkdirFails;  // native paths
  std::set<std::string> writeFails;
  bool removeFails = false;

  std::vector<std::string> made;
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::string> removed;

  std::string Environment(std::string_view name) const override {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  }
  std::string LocalAppDataFolder() const override { return knownFolder; }
  std::string ExecutablePath() const override { return executable; }
  std::string WorkingDirectory() const override { return working; }
  // A path starting with "/" is treated as absolute, and any other path is put under "/cwd", so
  // "rel/dir" becomes "/cwd/rel/dir". absoluteFails makes every call give nullopt.
  std::optional<std::string> AbsolutePath(std::string_view path) const override {
    if (absoluteFails) return std::nullopt;
    if (path.starts_with("/")) return native(std::string(path));
    return native("/cwd/" + std::string(path));
  }
  // Each call is recorded even when it reports failure, so tests can see which directories were
  // tried.
  bool CreateDirectories(std::string_view path) override {
    made.emplace_back(path);
    return !mkdirFails.contains(std::string(path));
  }
  bool WriteFile(std::string_view path, std::string_view bytes) override {
    written.emplace_back(path, bytes);
    return !writeFails.contains(std::string(path));
  }
  // removeFails applies to every path, not to a chosen set.
  bool RemoveFile(std::string_view path) override {
    removed.emplace_back(path);
    return !removeFails;
  }
};

struct Case {
  std::string_view name;
  std::function<void(FakeSystem&)> facts;
  // The path that must win, passed through native before comparing.
  std::string expected;  // with "/" separators
};

// A machine with every fact known; each case changes some.
void typicalMachine(FakeSystem& s) {
  s.env["LOCALAPPDATA"] = "/users/u/AppData/Local";
  s.knownFolder = "/known/Local";
  s.executable = "/opt/talvex/TALVEX.exe";
  s.working = "/work";
}

// Each case starts from typicalMachine and changes only its own facts. The blank TALVEX_DATA_DIR
// case includes an ideographic space (U+3000), so trimming must cover more than ASCII whitespace.
const Case kCases[] = {
    {"TALVEX_DATA_DIR wins, trimmed", [](FakeSystem& s) { s.env["TALVEX_DATA_DIR"] = "  /data/tv \t"; },
     "/data/tv"},
    {"a relative TALVEX_DATA_DIR is made absolute", [](FakeSystem& s) { s.env["TALVEX_DATA_DIR"] = "rel/dir"; },
     "/cwd/rel/dir"},
    {"TALVEX_DATA_DIR stays as trimmed when it cannot be made absolute",
     [](FakeSystem& s) {
       // " rel " trims to "rel", and with AbsolutePath failing the trimmed relative value is
       // returned as it is.
       s.env["TALVEX_DATA_DIR"] = " rel ";
       s.absoluteFails = true;
     },
     "rel"},
    {"TALVEX_DATA_DIR is used even when it cannot be created",
     [](FakeSystem& s) {
       s.env["TALVEX_DATA_DIR"] = "/ro/tv";
       // Creating the folder fails, yet the folder is still the result.
       s.mkdirFails.insert("/ro/tv");
     },
     "/ro/tv"},
    {"a blank TALVEX_DATA_DIR is ignored", [](FakeSystem& s) { s.env["TALVEX_DATA_DIR"] = " \u3000 "; },
     "/users/u/AppData/Local/TALVEX_win7"},
    {"LOCALAPPDATA, trimmed", [](FakeSystem& s) { s.env["LOCALAPPDATA"] = " /lad "; }, "/lad/TALVEX_win7"},
    {"LOCALAPPDATA whose folder cannot be made gives way to the executable's folder",
     [](FakeSystem& s) { s.mkdirFails.insert(native("/users/u/AppData/Local/TALVEX_win7")); },
     "/opt/talvex/Data"},
    {"LOCALAPPDATA where the test file cannot be written gives way too",
     [](FakeSystem& s) { s.writeFails.insert(native("/users/u/AppData/Local/TALVEX_win7/.writable-test")); },
     "/opt/talvex/Data"},
    {"a test file that cannot be removed does not matter", [](FakeSystem& s) { s.removeFails = true; },
     "/users/u/AppData/Local/TALVEX_win7"},
    {"without LOCALAPPDATA the known folder is used", [](FakeSystem& s) { s.env.erase("LOCALAPPDATA"); },
     "/known/Local/TALVEX_win7"},
    {"a blank LOCALAPPDATA counts as missing", [](FakeSystem& s) { s.env["LOCALAPPDATA"] = "  "; },
     "/known/Local/TALVEX_win7"},
    {"with neither, Data beside the executable",
     [](FakeSystem& s) {
       s.env.erase("LOCALAPPDATA");
       // An empty known folder counts as unknown, just like a missing LOCALAPPDATA.
       s.knownFolder.clear();
     },
     "/opt/talvex/Data"},
    {"without the executable's path, Data in the working folder",
     [](FakeSystem& s) {
       s.env.erase("LOCALAPPDATA");
       s.knownFolder.clear();
       s.executable.clear();
     },
     "/work/Data"},
    {"without a working folder either, Data in \".\"",
     [](FakeSystem& s) {
       s.env.erase("LOCALAPPDATA");
       s.knownFolder.clear();
       s.executable.clear();
       // With every location unknown, the result is the bare relative "Data", with no absolute
       // path made.
       s.working.clear();
     },
     "Data"},
    {"the portable folder is used even when it cannot be created",
     [](FakeSystem& s) {
       s.env.erase("LOCALAPPDATA");
       s.knownFolder.clear();
       // Even with creation failing, the portable folder is returned, because no check falls back
       // further.
       s.mkdirFails.insert(native("/opt/talvex/Data"));
     },
     "/opt/talvex/Data"},
};

TEST(ChooseDataDirectory, FollowsTheOrderOfPreference) {
  for (const Case& c : kCases) {
    // A new FakeSystem per case keeps facts and records from carrying over between cases.
    FakeSystem system;
    typicalMachine(system);
    c.facts(system);
    EXPECT_EQ(ChooseDataDirectory(system), native(c.expected)) << c.name;
  }
}

TEST(ChooseDataDirectory, TestsTheLocalFolderWithAOneByteFileAndRemovesIt) {
  FakeSystem system;
  typicalMachine(system);
  // Only the LOCALAPPDATA candidate is probed. One folder is made, ".writable-test" is written
  // inside it with the single byte "1", and that same file is then removed.
  ASSERT_EQ(ChooseDataDirectory(system), native("/users/u/AppData/Local/TALVEX_win7"));
  const std::string probe = native("/users/u/AppData/Local/TALVEX_win7/.writable-test");
  EXPECT_EQ(system.made, std::vector<std::string>{native("/users/u/AppData/Local/TALVEX_win7")});
  ASSERT_EQ(system.written.size(), 1u);
  EXPECT_EQ(system.written[0].first, probe);
  EXPECT_EQ(system.written[0].second, "1");
  EXPECT_EQ(system.removed, std::vector<std::string>{probe});
}

TEST(ChooseDataDirectory, CreatesTheChosenFolder) {
  FakeSystem custom;
  custom.env["TALVEX_DATA_DIR"] = "/data/tv";
  ChooseDataDirectory(custom);
  EXPECT_EQ(custom.made, std::vector<std::string>{native("/data/tv")});
  // A TALVEX_DATA_DIR folder is created but never probed with a test file.
  EXPECT_TRUE(custom.written.empty());

  FakeSystem portable;
  portable.executable = "/opt/talvex/TALVEX.exe";
  ChooseDataDirectory(portable);
  // Without any local-folder facts, only the portable Data folder is created.
  EXPECT_EQ(portable.made, std::vector<std::string>{native("/opt/talvex/Data")});
}

// The running system's facts: TALVEX_DATA_DIR set to a fresh folder that does not exist yet.
TEST(DataDirectory, HonoursTalvexDataDirOnTheRunningSystem) {
  test::TempFolder folder;
  const std::string wanted = folder.File("nested/data");
  // The padding checks trimming on the real system. The nested path checks that missing parent
  // folders are created.
  test::ScopedEnvironment env("TALVEX_DATA_DIR", "  " + wanted + "  ");
  EXPECT_EQ(DataDirectory(), wanted);
  EXPECT_TRUE(std::filesystem::is_directory(test::PathOf(wanted)));
  // StatePath is state.json inside the chosen data directory.
  EXPECT_EQ(StatePath(), folder.File("nested/data/state.json"));
}

}  // namespace
}  // namespace talvex::store
