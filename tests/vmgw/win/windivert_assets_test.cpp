// Writing the WinDivert files out: the candidate folders, keeping and replacing, holding.
#include "vmgw/win/windivert_assets.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vmgw/detail/windivert_files.hpp"
#include "vmgw/win/test_folders.hpp"

namespace talvex::vmgw {
namespace {

using testing::fileBytes;
using testing::TestFolders;

// Any failure to read the embedded file is recorded as a non-fatal expectation, and the function
// then returns an empty vector. A comparison against the missing bytes then fails without aborting
// the test.
std::vector<std::uint8_t> embedded(std::string_view name) {
  auto bytes = EmbeddedWinDivertAssets()(name);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message();
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Each name in kWinDivertFileNames is compared byte for byte with its embedded copy, and the
// failure message names the path.
void expectAllWritten(const std::filesystem::path& folder) {
  for (const std::string_view name : detail::kWinDivertFileNames) {
    EXPECT_EQ(fileBytes(folder / name), embedded(name)) << (folder / name).string();
  }
}

// Every embedded file must be non-empty, and the DLL must start with the two bytes 'M', 'Z' that
// open a PE image.
TEST(EmbeddedWinDivertAssets, CarriesAllThreeFiles) {
  for (const std::string_view name : detail::kWinDivertFileNames) {
    EXPECT_FALSE(embedded(name).empty()) << name;
  }
  // Without the real DLL in src/vmgw/assets/ the build embeds the stand-in, a PE image.
  const std::vector<std::uint8_t> dll = embedded("WinDivert.dll");
  ASSERT_GE(dll.size(), 2u);
  EXPECT_EQ(dll[0], 'M');
  EXPECT_EQ(dll[1], 'Z');
}

// Each row says which of the two variables stay set and gives the index into want of the folder
// EnsureAssets must use.
struct CandidateCase {
  const char* name;
  bool programData;
  bool localAppData;
  int expected;  // 0 ProgramData, 1 LOCALAPPDATA, 2 temporary folder
};

class EnsureAssetsCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(EnsureAssetsCandidates, WritesIntoTheFirstFolderWhoseVariableIsSet) {
  const CandidateCase& c = GetParam();
  TestFolders folders;
  if (!c.programData) folders.unset("ProgramData");
  if (!c.localAppData) folders.unset("LOCALAPPDATA");
  // The order of want matches the expected index: ProgramData, then LOCALAPPDATA, then the
  // temporary folder as the last choice.
  const std::filesystem::path want[] = {folders.programData(), folders.localAppData(), folders.temp()};

  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  EXPECT_EQ(std::filesystem::path(assets->dllPath), want[c.expected] / "WinDivert.dll");
  // Three entries are held, one for each written file.
  EXPECT_EQ(assets->held.size(), 3u);
  expectAllWritten(want[c.expected]);
  // The unused candidates must not exist at all, so EnsureAssets creates only the folder it writes
  // into.
  for (int other = 0; other < 3; ++other) {
    if (other != c.expected) {
      EXPECT_FALSE(std::filesystem::exists(want[other])) << want[other].string();
    }
  }
}

// Across the four cases, ProgramData wins whenever it is set, LOCALAPPDATA is used only when
// ProgramData is unset, and the temporary folder only when neither is set. Each case's name field
// becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Variables, EnsureAssetsCandidates,
    ::testing::Values(CandidateCase{"BothSet", true, true, 0}, CandidateCase{"OnlyLocalAppData", false, true, 1},
                      CandidateCase{"OnlyProgramData", true, false, 0}, CandidateCase{"NeitherSet", false, false, 2}),
    [](const ::testing::TestParamInfo<CandidateCase>& info) { return std::string(info.param.name); });

// A plain file where a candidate folder belongs.
void blockWithFile(const std::filesystem::path& folder) {
  // The parent is created first so the file can sit exactly where the folder belongs, which makes
  // creating that folder fail.
  std::filesystem::create_directories(folder.parent_path());
  test::WriteFile(test::Utf8Of(folder), "not a folder");
}

// Blocking ProgramData must send EnsureAssets on to LOCALAPPDATA while leaving the blocking file's
// contents untouched.
TEST(EnsureAssets, MovesOnWhenTheFolderIsAFile) {
  TestFolders folders;
  blockWithFile(folders.programData());
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  EXPECT_EQ(std::filesystem::path(assets->dllPath), folders.localAppData() / "WinDivert.dll");
  expectAllWritten(folders.localAppData());
  EXPECT_EQ(test::ReadFile(test::Utf8Of(folders.programData())), "not a folder");
}

// With all three candidates blocked, the error must be the folder-creation one, and its text must
// include a path containing "TALVEX-windivert".
TEST(EnsureAssets, FailsWithTheLastFolderErrorWhenNoneWorks) {
  TestFolders folders;
  blockWithFile(folders.programData());
  blockWithFile(folders.localAppData());
  blockWithFile(folders.temp());
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_FALSE(assets.ok());
  EXPECT_TRUE(assets.error().message().starts_with("创建 WinDivert 释放目录失败: ")) << assets.error().message();
  EXPECT_NE(assets.error().message().find("TALVEX-windivert"), std::string::npos) << assets.error().message();
}

// One file that can be neither kept nor replaced abandons the whole ProgramData candidate, and all
// files end up in LOCALAPPDATA.
TEST(EnsureAssets, MovesOnWhenAFileCannotBeReplaced) {
  TestFolders folders;
  // A folder where the second file belongs: it can be neither kept nor replaced.
  std::filesystem::create_directories(folders.programData() / "WinDivert32.sys");
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  EXPECT_EQ(std::filesystem::path(assets->dllPath), folders.localAppData() / "WinDivert.dll");
  expectAllWritten(folders.localAppData());
}

// With both variables unset, the temporary folder is the only candidate, so this failure is final
// and its message must name WinDivert64.sys.
TEST(EnsureAssets, NamesTheFileThatCannotBeReplaced) {
  TestFolders folders;
  folders.unset("ProgramData");
  folders.unset("LOCALAPPDATA");
  std::filesystem::create_directories(folders.temp() / "WinDivert64.sys");
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_FALSE(assets.ok());
  EXPECT_TRUE(assets.error().message().starts_with("释放 WinDivert64.sys 失败: ")) << assets.error().message();
  // The files before it are whole; no temporary file is left beside them.
  EXPECT_EQ(fileBytes(folders.temp() / "WinDivert.dll"), embedded("WinDivert.dll"));
  // Any temporary file used while writing must be removed when the write fails.
  for (const auto& entry : std::filesystem::directory_iterator(folders.temp())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path().string();
  }
}

// The source fails only for WinDivert32.sys. EnsureAssets must pass that error through, with a
// prefix naming the file followed by ": " and the source's own message.
TEST(EnsureAssets, NamesTheEmbeddedFileThatCannotBeRead) {
  TestFolders folders;
  const WinDivertAssetSource lacking = [](std::string_view name) -> contracts::Result<std::vector<std::uint8_t>> {
    if (name == "WinDivert32.sys") return contracts::Error("没有这个资源");
    return EmbeddedWinDivertAssets()(name);
  };
  contracts::Result<ExtractedAssets> assets = EnsureAssets(lacking);
  ASSERT_FALSE(assets.ok());
  EXPECT_EQ(assets.error().message(), "读取内嵌资产 WinDivert32.sys 失败: 没有这个资源");
}

class EnsureAssetsReplaces : public ::testing::TestWithParam<std::string_view> {};

// Each file is planted with its exact size and its first and last bytes flipped. EnsureAssets must
// still use ProgramData and overwrite the file, so the check must compare contents, not just size.
TEST_P(EnsureAssetsReplaces, AFileOfTheSameSizeButOtherBytes) {
  const std::string_view name = GetParam();
  TestFolders folders;
  std::filesystem::create_directories(folders.programData());
  std::vector<std::uint8_t> planted = embedded(name);
  ASSERT_FALSE(planted.empty());
  planted.back() ^= 0xFF;
  planted.front() ^= 0xFF;
  test::WriteFile(test::Utf8Of(folders.programData() / name),
                  std::string(planted.begin(), planted.end()));

  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  EXPECT_EQ(std::filesystem::path(assets->dllPath), folders.programData() / "WinDivert.dll");
  expectAllWritten(folders.programData());
}

INSTANTIATE_TEST_SUITE_P(EachFile, EnsureAssetsReplaces, ::testing::ValuesIn(detail::kWinDivertFileNames),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                           // Test parameter names may contain only letters, digits and
                           // underscores, so "WinDivert.dll" becomes "WinDivert_dll".
                           std::string name(info.param);
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The 2-byte "MZ" file differs from the embedded DLL in size and must be replaced.
TEST(EnsureAssets, ReplacesAFileOfAnotherSize) {
  TestFolders folders;
  std::filesystem::create_directories(folders.programData());
  test::WriteFile(test::Utf8Of(folders.programData() / "WinDivert.dll"), "MZ");
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  expectAllWritten(folders.programData());
}

TEST(EnsureAssets, KeepsIdenticalFilesAsTheyAre) {
  TestFolders folders;
  {
    // The inner scope destroys first, releasing its hold on the files before the second call.
    contracts::Result<ExtractedAssets> first = EnsureAssets();
    ASSERT_TRUE(first.ok()) << first.error().message();
  }
  std::vector<std::filesystem::file_time_type> written;
  // The write times are recorded per file. The second call must leave them unchanged, which shows
  // identical files are kept rather than rewritten.
  for (const std::string_view name : detail::kWinDivertFileNames) written.push_back(std::filesystem::last_write_time(folders.programData() / name));
  contracts::Result<ExtractedAssets> second = EnsureAssets();
  ASSERT_TRUE(second.ok()) << second.error().message();
  for (std::size_t i = 0; i < detail::kWinDivertFileNames.size(); ++i) {
    EXPECT_EQ(std::filesystem::last_write_time(folders.programData() / detail::kWinDivertFileNames[i]), written[i]) << detail::kWinDivertFileNames[i];
  }
}

// While assets is alive, every file must refuse opening for writing and refuse deletion. Once the
// scope ends and the hold is released, both must work again.
TEST(EnsureAssets, HoldsTheFilesAgainstWritersAndDeletersUntilReleased) {
  TestFolders folders;
  {
    contracts::Result<ExtractedAssets> assets = EnsureAssets();
    ASSERT_TRUE(assets.ok()) << assets.error().message();
    for (const std::string_view name : detail::kWinDivertFileNames) {
      EXPECT_FALSE(testing::writable(folders.programData() / name)) << name;
      EXPECT_FALSE(testing::deletable(folders.programData() / name)) << name;
    }
    // Readers, the DLL loader among them, still get in.
    expectAllWritten(folders.programData());
  }
  for (const std::string_view name : detail::kWinDivertFileNames) {
    EXPECT_TRUE(testing::writable(folders.programData() / name)) << name;
    EXPECT_TRUE(testing::deletable(folders.programData() / name)) << name;
  }
}

// Only two entries may appear in the folder's access list, Administrators and then SYSTEM, in that
// order, so no inherited or extra entries are allowed.
TEST(EnsureAssets, ProgramDataFolderIsForAdministratorsAndSystemOnly) {
  if (testing::underWine()) {
    GTEST_SKIP() << "Wine accepts the access list but reports one derived from the Unix file mode";
  }
  TestFolders folders;
  contracts::Result<ExtractedAssets> assets = EnsureAssets();
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring path = folders.programData().wstring();
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::vector<std::string> trustees;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    // The SID is stored inline, starting at SidStart after the ACE header and access mask.
    auto* sid = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    trustees.push_back(IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ? "Administrators"
                       : IsWellKnownSid(sid, WinLocalSystemSid)         ? "SYSTEM"
                                                                        : "other");
  }
  // The descriptor returned by GetNamedSecurityInfoW is freed with LocalFree. dacl points inside
  // it, so it is not freed separately.
  LocalFree(descriptor);
  EXPECT_EQ(trustees, (std::vector<std::string>{"Administrators", "SYSTEM"}));
}

}  // namespace
}  // namespace talvex::vmgw
