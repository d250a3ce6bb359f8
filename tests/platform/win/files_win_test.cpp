// Replacing an existing file on Windows (Wine in the win64 build): the swap keeps the file and, when
// it cannot happen, leaves it as it was.
#include "platform/files.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

using test::Exists;
using test::TempFolder;

bool runsUnderWine() {
  // Wine's ntdll exports wine_get_version; Windows' ntdll does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WriteFileAtomicWin, SwapsAnExistingFilesContent) {
  TempFolder folder;
  const std::string path = folder.File("vmnetdhcp.conf");
  // The old content is longer than the new, so a leftover tail would show in the read-back.
  test::WriteFile(path, "old content, longer than the new one");
  ASSERT_TRUE(WriteFileAtomic(path, "new", Access::kDefault).ok());
  EXPECT_EQ(test::ReadFile(path), "new");
  // Neither the temporary file nor the replaced copy may be left beside the target.
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_FALSE(Exists(path + ".replaced"));
}

TEST(WriteFileAtomicWin, KeepsTheReplacedFilesAttributes) {
  if (runsUnderWine()) GTEST_SKIP() << "Wine's ReplaceFileW swaps the content but does not carry the attributes over";
  TempFolder folder;
  const std::string path = folder.File("kept.conf");
  test::WriteFile(path, "old");
  ASSERT_TRUE(SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(WriteFileAtomic(path, "new", Access::kDefault).ok());
  EXPECT_EQ(test::ReadFile(path), "new");
  // The hidden attribute set before the swap must still be on the new file.
  EXPECT_NE(GetFileAttributesW(win::wide(path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WriteFileAtomicWin, AFailingSwapLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string path = folder.File("held.conf");
  test::WriteFile(path, "old");
  contracts::Status status;
  {
    // Held open without delete or write sharing: nothing may replace it meanwhile.
    win::OwnedHandle held(CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // Without this handle the swap would succeed and the test would check nothing.
    ASSERT_TRUE(held.valid());
    status = WriteFileAtomic(path, "new", Access::kDefault);
  }
  ASSERT_FALSE(status.ok());
  // The error message starts with "rename", the temporary path and the target path, then ": " and
  // the reason.
  EXPECT_EQ(status.error().message().rfind("rename " + path + ".tmp " + path + ": ", 0), 0u) << status.error().message();
  EXPECT_EQ(test::ReadFile(path), "old");
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_FALSE(Exists(path + ".replaced"));
}

// With no target file the move still succeeds and the source is gone afterwards.
TEST(MoveFileOntoWin, MovesWhenTheTargetIsMissing) {
  TempFolder folder;
  const std::string from = folder.File("from");
  const std::string to = folder.File("to");
  test::WriteFile(from, "x");
  ASSERT_TRUE(MoveFileOnto(from, to).ok());
  EXPECT_EQ(test::ReadFile(to), "x");
  EXPECT_FALSE(Exists(from));
}

}  // namespace
}  // namespace talvex::platform
