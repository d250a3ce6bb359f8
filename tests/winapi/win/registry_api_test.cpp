// Registry reads and the DWORD write against keys the test makes and removes under HKLM\SOFTWARE
// (Wine's registry in the win64 build), in the 64-bit view, the 32-bit view or both.
#include "winapi/registry.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include <optional>
#include <string>

#include "winapi/errors.hpp"

namespace talvex::winapi {
namespace {

// A key HKLM\SOFTWARE\TALVEX-test-<pid>-<ticks>, removed from both views at the end.
class TestKey {
 public:
  // The process ID, tick count and static counter keep two keys made in one test, such as in64 and
  // in32, apart.
  TestKey()
      : path_(L"SOFTWARE\\TALVEX-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter_++)) {}
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  // Deletes in both views because a test may create the key in either; a view without the key just
  // fails quietly.
  ~TestKey() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_64KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_32KEY, 0);
  }

  // Creates the key in `view` and, unless none, sets the string `value` under "InstallPath".
  bool Set(REGSAM view, std::optional<std::wstring> value) const {
    HKEY key = nullptr;
    // The view flag in the access mask picks the 64-bit or 32-bit registry view; an existing key
    // is opened instead, so Set may be called again on the same key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    LSTATUS status = ERROR_SUCCESS;
    if (value) {
      // The size counts the terminator in bytes: L"text" gives (4 + 1) * 2 = 10, and an empty
      // string still stores 2 bytes, a present but empty value.
      status = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                              static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }
  bool SetNumber(REGSAM view) const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // A REG_DWORD under the name RegistryString reads, so the string reader meets the wrong type.
    const DWORD number = 7;
    const LSTATUS status = RegSetValueExW(key, L"InstallPath", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                          sizeof number);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  // The REG_DWORD `name` of the key in the 64-bit view; none when it is missing or of another type.
  std::optional<std::uint32_t> Dword(const wchar_t* name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // A value larger than 4 bytes makes the query fail, which also gives none below.
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return data;
  }
  bool Exists() const {
    HKEY key = nullptr;
    // Looks in the 64-bit view only, where the key's absence after a failed write is checked.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  std::string Path() const {
    std::string narrow;
    // Narrowing each unit by cast holds only because the path is built from ASCII characters.
    for (const wchar_t c : path_) narrow.push_back(static_cast<char>(c));  // ASCII only
    return narrow;
  }

 private:
  static inline unsigned counter_ = 0;
  std::wstring path_;
};

struct RegistryCase {
  const char* name;
  std::optional<std::wstring> view64;  // the value in the 64-bit view; none: no key there
  std::optional<std::wstring> view32;
  // Empty when neither view has a non-empty value.
  std::string expected;
};

class RegistryStringTest : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryStringTest, TriesThe64BitViewThenThe32BitView) {
  const TestKey key;
  // A case without a value leaves its view with no key at all.
  if (GetParam().view64) {
    ASSERT_TRUE(key.Set(KEY_WOW64_64KEY, GetParam().view64));
  }
  if (GetParam().view32) {
    ASSERT_TRUE(key.Set(KEY_WOW64_32KEY, GetParam().view32));
  }
  EXPECT_EQ(RegistryString(key.Path(), "InstallPath"), GetParam().expected);
}

// The last argument names each instance after its case, for example
// Cases/RegistryStringTest.TriesThe64BitViewThenThe32BitView/Only64BitView.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryStringTest,
    ::testing::Values(RegistryCase{"Only64BitView", L"C:\\VMware64\\", std::nullopt, "C:\\VMware64\\"},
                      RegistryCase{"Only32BitView", std::nullopt, L"C:\\VMware32\\", "C:\\VMware32\\"},
                      RegistryCase{"BothViews64Wins", L"C:\\VMware64\\", L"C:\\VMware32\\", "C:\\VMware64\\"},
                      RegistryCase{"Empty64BitValueFallsThrough", L"", L"C:\\VMware32\\", "C:\\VMware32\\"},
                      RegistryCase{"ChineseFolder", L"D:\\虚拟机\\", std::nullopt, "D:\\虚拟机\\"},
                      RegistryCase{"NoKeyAnywhere", std::nullopt, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

TEST(RegistryString, IsEmptyForAMissingValueOrAnotherType) {
  const TestKey key;
  // A key with no value at all, then a value of REG_DWORD type: both read as empty.
  ASSERT_TRUE(key.Set(KEY_WOW64_64KEY, std::nullopt));
  EXPECT_EQ(RegistryString(key.Path(), "InstallPath"), "");
  const TestKey number;
  ASSERT_TRUE(number.SetNumber(KEY_WOW64_64KEY));
  EXPECT_EQ(RegistryString(number.Path(), "InstallPath"), "");
}

TEST(RegistryKeyExists, LooksInThe64BitViewOnly) {
  const TestKey in64;
  ASSERT_TRUE(in64.Set(KEY_WOW64_64KEY, std::nullopt));
  EXPECT_TRUE(RegistryKeyExists(in64.Path()));
  const TestKey in32;
  ASSERT_TRUE(in32.Set(KEY_WOW64_32KEY, std::nullopt));
  // A key made only in the 32-bit view is not found, nor is one never made.
  EXPECT_FALSE(RegistryKeyExists(in32.Path()));
  EXPECT_FALSE(RegistryKeyExists("SOFTWARE\\TALVEX-test-never-made"));
}

TEST(SetRegistryDword, SetsTheValueOfAnExistingKey) {
  const TestKey key;
  ASSERT_TRUE(key.Set(KEY_WOW64_64KEY, std::nullopt));
  // The value does not exist yet, so the write creates it.
  const contracts::Status first = SetRegistryDword(key.Path(), "DisabledComponents", 255);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(key.Dword(L"DisabledComponents"), 255u);
  // A value of another type is replaced, as the system's own tools would.
  ASSERT_TRUE(key.Set(KEY_WOW64_64KEY, L"text"));
  // 0xFFFFFFFF, the top of the range, must come back unchanged.
  const contracts::Status second = SetRegistryDword(key.Path(), "InstallPath", 0xFFFFFFFFu);
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(key.Dword(L"InstallPath"), 0xFFFFFFFFu);
}

TEST(SetRegistryDword, FailsToOpenAMissingKeyAndLeavesItMissing) {
  const TestKey key;
  const contracts::Status status = SetRegistryDword(key.Path(), "DisabledComponents", 255);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code(), kRegistryOpenFailedCode);
  // The detail carries the system error, ERROR_FILE_NOT_FOUND for the missing key.
  EXPECT_EQ(status.error().detail(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(status.error().message().empty());
  // A failed write must not create the key as a side effect.
  EXPECT_FALSE(key.Exists());
}

}  // namespace
}  // namespace talvex::winapi
