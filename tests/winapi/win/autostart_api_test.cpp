/*
 * Checks SetAutoStart against the current user's Run key. Each test writes or removes one value
 * named after this process's ID and reads it back through stored(), and TearDown deletes that
 * value afterwards. The cases cover a quoted path with spaces or non-ASCII characters, replacing
 * an earlier path, and disabling a value that never existed.
 */
#include "winapi/autostart.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace talvex::winapi {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value name of its own, so the test never touches a real start-up entry; removed at the end
// whatever the test did.
class RunValue : public ::testing::Test {
 protected:
  // The result is ignored, so tearing down after a test that already removed the value, or never
  // wrote it, does no harm.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, wideName_.c_str()); }

  // The value as stored, or nothing when it does not exist.
  std::optional<std::wstring> stored() const {
    wchar_t buffer[1024] = {};
    // RegGetValueW takes the size in bytes, here 2048 for 1024 wide characters, and RRF_RT_REG_SZ
    // rejects a value of any other type.
    DWORD size = sizeof buffer;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, wideName_.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size);
    // Only a missing value becomes nullopt; any other failure is flagged by the EXPECT below and
    // still returns the buffer's text.
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    EXPECT_EQ(status, ERROR_SUCCESS);
    return std::wstring(buffer);
  }

  const std::string name_ = "TALVEX-winapi-test-" + std::to_string(GetCurrentProcessId());
  // It is built after name_ because members initialize in declaration order, and widening each
  // char works because the name is ASCII.
  const std::wstring wideName_{name_.begin(), name_.end()};
};

TEST_F(RunValue, WritesTheQuotedPathAndDeletesIt) {
  struct PathCase {
    const char* path;
    const wchar_t* stored;
  };
  const PathCase kPaths[] = {
      {"C:\\Program Files\\TALVEX\\TALVEX.exe", L"\"C:\\Program Files\\TALVEX\\TALVEX.exe\""},
      {"D:\\工具\\TALVEX.exe", L"\"D:\\\u5de5\u5177\\TALVEX.exe\""},
  };
  for (const PathCase& c : kPaths) {
    const contracts::Status enabled = SetAutoStart(name_, c.path, true);
    ASSERT_TRUE(enabled.ok()) << enabled.error().message();
    EXPECT_EQ(stored(), std::wstring(c.stored)) << c.path;
    const contracts::Status disabled = SetAutoStart(name_, c.path, false);
    ASSERT_TRUE(disabled.ok()) << disabled.error().message();
    EXPECT_EQ(stored(), std::nullopt) << c.path;
  }
}

TEST_F(RunValue, OverwritesAnEarlierPath) {
  ASSERT_TRUE(SetAutoStart(name_, "C:\\old\\TALVEX.exe", true).ok());
  ASSERT_TRUE(SetAutoStart(name_, "C:\\new\\TALVEX.exe", true).ok());
  EXPECT_EQ(stored(), std::wstring(L"\"C:\\new\\TALVEX.exe\""));
}

TEST_F(RunValue, DisablingAMissingValueSucceeds) {
  ASSERT_EQ(stored(), std::nullopt);
  const contracts::Status disabled = SetAutoStart(name_, "C:\\TALVEX.exe", false);
  EXPECT_TRUE(disabled.ok()) << disabled.error().message();
}

}  // namespace
}  // namespace talvex::winapi
