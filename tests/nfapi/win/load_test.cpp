/*
 * Tests Load, which writes the embedded API DLL into the runtime folder under the host's
 * ProgramData and binds its exports. Each test makes its own TestHost, so its folders start empty.
 * The cases check that an identical copy is kept and a different one rewritten, that a file
 * another process holds open is left alone for a name carrying this process's id, that the
 * folder's access list names only Administrators and SYSTEM, and that each failing step reports
 * its own message.
 */
#include "nfapi/load.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <string>

#include "nfapi/win/standin_control.hpp"
#include "nfapi/win/test_host.hpp"

namespace talvex::nfapi {
namespace {

// The embedded files, with the API DLL replaced by `dll`.
AssetSource withDll(AssetBytes dll) {
  // The lambda keeps its own copy of dll, so the source stays usable after withDll returns; every
  // other name falls through to the embedded files.
  return [dll](std::string_view name) -> contracts::Result<AssetBytes> {
    if (name == "nfapi_x86.dll") return dll;
    return EmbeddedAssets()(name);
  };
}

TEST(Load, WritesTheEmbeddedDllIntoTheRuntimeFolderAndBindsIt) {
  TestHost test;
  contracts::Result<std::unique_ptr<API>> api = Load(test.host(), EmbeddedAssets());
  ASSERT_TRUE(api.ok()) << api.error().message();
  const std::filesystem::path expected = test.runtimeDir() / "nfapi_x86.dll";
  EXPECT_EQ((*api)->DLLPath(), expected.string());
  EXPECT_EQ(fileBytes(expected), embedded("nfapi_x86.dll"));
  // This guards the equality above: embedded() reads as empty for a missing file, so two empty
  // vectors would match.
  EXPECT_FALSE(fileBytes(expected).empty());
  // The loaded module is the stand-in: its test exports answer.
  StandinControl standin((*api)->DLLPath());
  // Load binds the exports but does not call nf_init.
  EXPECT_EQ(standin.calls("nf_init"), 0);
}

TEST(Load, KeepsAnIdenticalCopyAndReplacesADifferentOne) {
  TestHost test;
  const std::filesystem::path dll = test.runtimeDir() / "nfapi_x86.dll";
  {
    // The inner scopes destroy each API before the next Load, so the file is not held open by this
    // process when it is checked or rewritten.
    auto first = Load(test.host(), EmbeddedAssets());
    ASSERT_TRUE(first.ok()) << first.error().message();
  }
  const auto written = std::filesystem::last_write_time(dll);
  {
    auto second = Load(test.host(), EmbeddedAssets());
    ASSERT_TRUE(second.ok()) << second.error().message();
  }
  // An unchanged write time shows the identical copy was kept, not rewritten.
  EXPECT_EQ(std::filesystem::last_write_time(dll), written);

  // Three bytes that differ from the embedded DLL must be replaced by the next Load.
  writeBytes(dll, {'M', 'Z', 'x'});
  auto third = Load(test.host(), EmbeddedAssets());
  ASSERT_TRUE(third.ok()) << third.error().message();
  EXPECT_EQ(fileBytes(dll), embedded("nfapi_x86.dll"));
}

TEST(Load, WritesBesideAFileThatAnotherCopyHolds) {
  TestHost test;
  std::filesystem::create_directories(test.runtimeDir());
  const std::filesystem::path dll = test.runtimeDir() / "nfapi_x86.dll";
  writeBytes(dll, {'o', 'l', 'd'});
  // Another running copy has the old file open and lets nobody write it.
  HANDLE held = CreateFileW(dll.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto api = Load(test.host(), EmbeddedAssets());
  // The handle is closed only after Load, so Load saw the file locked.
  CloseHandle(held);
  ASSERT_TRUE(api.ok()) << api.error().message();
  // The blocked name gets "-" and the current process id appended, so two copies running at once
  // do not collide.
  EXPECT_EQ((*api)->DLLPath(), dll.string() + "-" + std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(fileBytes(dll), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// Detects the compatibility layer through an export that ntdll has only there.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(Load, RuntimeFolderIsForAdministratorsAndSystemOnly) {
  if (underWine()) {
    GTEST_SKIP() << "Wine accepts the access list but reports one derived from the Unix file mode";
  }
  TestHost test;
  auto api = Load(test.host(), EmbeddedAssets());
  ASSERT_TRUE(api.ok()) << api.error().message();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring path = test.runtimeDir().wstring();
  // Reads just the DACL of the runtime folder; the descriptor is allocated by the system and freed
  // with LocalFree below.
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::vector<std::string> trustees;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Each entry must be an allow entry, so any deny entry fails the test here.
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* sid = reinterpret_cast<PSID>(&allowed->SidStart);
    trustees.push_back(IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ? "Administrators"
                       : IsWellKnownSid(sid, WinLocalSystemSid)         ? "SYSTEM"
                                                                        : "other");
  }
  LocalFree(descriptor);
  // Checks the order as well as the set: exactly two entries, Administrators first, then SYSTEM.
  EXPECT_EQ(trustees, (std::vector<std::string>{"Administrators", "SYSTEM"}));
}

struct LoadFailureCase {
  const char* name;
  bool elevated;
  bool noProgramData;
  // Selects how the test replaces the DLL asset; 0 leaves the embedded files as they are.
  int dll;  // 0 embedded, 1 missing, 2 not a DLL, 3 lacks nf_setRulesEx
  // Only the start of the message is compared, because messages for missing exports end with
  // system text that varies.
  const char* messagePrefix;
};

class LoadFails : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFails, WithTheTextOfTheFailedStep) {
  const LoadFailureCase& c = GetParam();
  TestHost test;
  test.elevated = c.elevated;
  // Erasing the entry makes the host's lookup return an empty string for ProgramData.
  if (c.noProgramData) test.environment.erase("ProgramData");
  AssetSource assets = EmbeddedAssets();
  if (c.dll == 1) {
    // This source fails for every name, so the first asset Load asks for already fails.
    assets = [](std::string_view) -> contracts::Result<AssetBytes> { return contracts::Error("没有这个资源"); };
  } else if (c.dll == 2) {
    // A driver file in place of the DLL cannot provide exports, and the expected message shows
    // nf_init is the first export looked up.
    assets = withDll(embedded("pexlan_win10_x64.sys"));
  } else if (c.dll == 3) {
    // The path comes from a build-time macro naming a DLL that lacks nf_setRulesEx but has the
    // exports looked up before it.
    assets = withDll(fileBytes(std::filesystem::u8path(TALVEX_NFAPI_NO_SET_RULES_DLL)));
  }
  auto api = Load(test.host(), assets);
  ASSERT_FALSE(api.ok());
  EXPECT_TRUE(api.error().message().starts_with(c.messagePrefix)) << api.error().message();
}

// Each case's name field becomes the test name, so a failure names the step that went wrong.
INSTANTIATE_TEST_SUITE_P(
    Steps, LoadFails,
    ::testing::Values(
        LoadFailureCase{"NotElevated", false, false, 0,
                        "加载 NetFilter 驱动需要管理员权限，请右键“以管理员身份运行”TALVEX 后重试"},
        LoadFailureCase{"MissingAsset", true, false, 1, "内置资产缺失 embed/nfapi_x86.dll：没有这个资源"},
        LoadFailureCase{"NoProgramData", true, true, 0, "无法确定 ProgramData 目录"},
        LoadFailureCase{"NotADll", true, false, 2, "nfapi.dll 缺少导出 nf_init："},
        LoadFailureCase{"LacksAnExport", true, false, 3, "nfapi.dll 缺少导出 nf_setRulesEx："}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::nfapi
