/*
 * Tests ResolveShortcutTarget against .lnk files saved by the shell's own IShellLinkW and
 * IPersistFile objects. Each test gets a fresh temporary folder holding a small target file. SetUp
 * initialises COM on the test thread before any shortcut is made, and TearDown deletes the folder
 * before it uninitialises COM. The tests check that a resolved target equals the real path,
 * ignoring ASCII letter case, including on a thread already running multithreaded COM. They also
 * check that each failure carries its fixed message or message prefix.
 */
#include "winapi/shortcut.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "contracts/text.hpp"

namespace talvex::winapi {
namespace {

namespace fs = std::filesystem;

// u8string keeps UTF-8 whatever the ANSI code page is; its char8_t bytes are copied into a plain
// std::string because that is the type ResolveShortcutTarget takes.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A fresh folder with a target file, and shortcuts made through the shell's own link object.
class ShortcutFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Apartment-threaded COM is needed before CoCreateInstance in makeShortcut; the result is not
    // checked.
    CoInitialize(nullptr);
    // Process id plus tick count keep parallel test processes from sharing a folder.
    folder_ = fs::temp_directory_path() /
              (L"talvex-shortcut-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
    fs::create_directories(folder_);
    // ASCII only: Wine's link object keeps the path in the ANSI code page, where the prefix has no
    // Chinese; a space still checks that the path travels whole.
    target_ = folder_ / L"target program.exe";
    // Two bytes are enough to give the shortcut a real file to point at.
    std::ofstream(target_) << "MZ";
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    CoUninitialize();
  }

  // Saves a shortcut at `link`, pointing at `target` (none when empty).
  void makeShortcut(const fs::path& link, const fs::path& target) {
    IShellLinkW* shellLink = nullptr;
    // ASSERT inside a void helper returns only from the helper, so the calling test goes on and
    // then fails on the missing link.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&shellLink)),
              S_OK);
    // An empty target skips SetPath and saves a link with no target, which
    // FailsForAShortcutWithoutTarget relies on.
    if (!target.empty()) {
      EXPECT_EQ(shellLink->SetPath(target.c_str()), S_OK);
    }
    shellLink->SetDescription(L"TALVEX test shortcut");
    IPersistFile* file = nullptr;
    ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    // TRUE makes the saved file the link object's current file.
    EXPECT_EQ(file->Save(link.c_str(), TRUE), S_OK);
    file->Release();
    shellLink->Release();
  }

  fs::path folder_;
  fs::path target_;
};

TEST_F(ShortcutFolder, ResolvesAShortcutToItsTarget) {
  const fs::path link = folder_ / L"program.lnk";
  makeShortcut(link, target_);
  auto resolved = ResolveShortcutTarget(utf8(link));
  ASSERT_TRUE(resolved.ok()) << resolved.error().message();
  // The resolver may return a different letter case for the same path, so the comparison folds
  // ASCII case.
  EXPECT_TRUE(contracts::EqualFoldASCII(*resolved, utf8(target_))) << *resolved;
}

TEST_F(ShortcutFolder, ResolvesOnAThreadThatAlreadyRunsTheOtherComMode) {
  const fs::path link = folder_ / L"program.lnk";
  makeShortcut(link, target_);
  std::string resolved;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto result = ResolveShortcutTarget(utf8(link));
    // The error text is captured too, so a failure shows up in the main thread's message.
    resolved = result.ok() ? *result : result.error().message();
    // COM is still initialised on this thread: a second initialisation only counts up.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    // Two calls balance the two initialisations, because S_FALSE also raises the count.
    CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_TRUE(contracts::EqualFoldASCII(resolved, utf8(target_))) << resolved;
}

TEST_F(ShortcutFolder, FailsForAShortcutWithoutTarget) {
  const fs::path link = folder_ / L"empty.lnk";
  makeShortcut(link, {});
  auto resolved = ResolveShortcutTarget(utf8(link));
  ASSERT_FALSE(resolved.ok()) << *resolved;
  EXPECT_EQ(resolved.error().message(), "快捷方式没有指向任何文件");
}

TEST_F(ShortcutFolder, FailsWithTheFixedTextsForBadPaths) {
  std::ofstream(folder_ / L"not-a-link.lnk") << "plain text";
  struct PathCase {
    std::string path;
    std::string messagePrefix;
  };
  // The string constructor with length 10 keeps the embedded NUL, which a C-string constructor
  // would cut off. Read failures end in a varying hex code, so only prefixes are compared.
  const PathCase kPaths[] = {
      {"", "快捷方式路径为空"},
      {utf8(folder_ / L"missing.lnk"), "读取快捷方式失败：0x"},
      {utf8(folder_ / L"not-a-link.lnk"), "读取快捷方式失败：0x"},
      {std::string("C:\\a\0b.lnk", 10), "快捷方式路径非法：路径含有 NUL 字符"},
  };
  for (const PathCase& c : kPaths) {
    auto resolved = ResolveShortcutTarget(c.path);
    ASSERT_FALSE(resolved.ok()) << c.path;
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(resolved.error().message().rfind(c.messagePrefix, 0), 0u) << resolved.error().message();
  }
}

}  // namespace
}  // namespace talvex::winapi
