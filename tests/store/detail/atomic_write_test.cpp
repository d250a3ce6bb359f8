/*
 * Exercises writeFileAtomic in a real temporary folder. The content is written to a ".tmp" sibling
 * that is then moved over the target. The previous non-empty content is kept as ".bak" unless
 * BackupRefresh::kKeep is passed. A failure at either step leaves the target as it was and leaves
 * no ".tmp" behind.
 */
#include "store/detail/atomic_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace talvex::store::detail {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(WriteFileAtomic, CreatesTheFileAndItsFoldersWithoutBackupOrLeftovers) {
  TempFolder folder;
  const std::string path = folder.File("a/b/state.json");
  ASSERT_TRUE(writeFileAtomic(path, "one").ok());
  EXPECT_EQ(ReadFile(path), "one");
  EXPECT_FALSE(Exists(path + ".bak"));
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(WriteFileAtomic, KeepsThePreviousContentAsBackup) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  ASSERT_TRUE(writeFileAtomic(path, "one").ok());
  ASSERT_TRUE(writeFileAtomic(path, "two").ok());
  EXPECT_EQ(ReadFile(path), "two");
  EXPECT_EQ(ReadFile(path + ".bak"), "one");
  ASSERT_TRUE(writeFileAtomic(path, "three").ok());
  // Only one backup generation is kept. After the third write ".bak" holds the second content, not
  // the first.
  EXPECT_EQ(ReadFile(path + ".bak"), "two");
}

TEST(WriteFileAtomic, DoesNotBackUpAnEmptyFile) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  WriteFile(path, "");
  WriteFile(path + ".bak", "older");
  ASSERT_TRUE(writeFileAtomic(path, "new").ok());
  // The empty old file is not copied over the existing backup, which still holds "older".
  EXPECT_EQ(ReadFile(path + ".bak"), "older");
}

TEST(WriteFileAtomic, LeavesTheBackupAloneWhenAskedTo) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  WriteFile(path, "unreadable");
  WriteFile(path + ".bak", "good");
  // kKeep skips the backup step, so the replaced content never reaches ".bak".
  ASSERT_TRUE(writeFileAtomic(path, "new", BackupRefresh::kKeep).ok());
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(path + ".bak"), "good");
}

TEST(WriteFileAtomic, ReplacesAStaleTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  WriteFile(path + ".tmp", "a much longer leftover of an interrupted save");
  ASSERT_TRUE(writeFileAtomic(path, "new").ok());
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(WriteFileAtomic, FailsWithoutTouchingTheFileWhenTheTemporaryCannotBeWritten) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  WriteFile(path, "old");
  std::filesystem::create_directory(test::PathOf(path + ".tmp"));  // a folder where the file goes
  auto st = writeFileAtomic(path, "new");
  ASSERT_FALSE(st.ok());
  // The error must name the temporary path. The backup step must not run when the temporary could
  // not be written.
  EXPECT_NE(st.error().message().find(".tmp"), std::string::npos) << st.error().message();
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_FALSE(Exists(path + ".bak"));
}

TEST(WriteFileAtomic, DeletesTheTemporaryWhenTheMoveFails) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  std::filesystem::create_directories(test::PathOf(path) / "inside");  // nothing can replace it
  auto st = writeFileAtomic(path, "new");
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(Exists(path + ".tmp"));
  // A non-empty folder at the target makes the move fail. The temporary must still be removed, and
  // the folder is left in place.
  EXPECT_TRUE(std::filesystem::is_directory(test::PathOf(path)));
}

TEST(WriteFileAtomic, FailsWhenTheFolderCannotBeMade) {
  TempFolder folder;
  WriteFile(folder.File("blocker"), "a file, not a folder");
  // Making the folder fails because a plain file already sits where the "blocker" folder is
  // needed.
  auto st = writeFileAtomic(folder.File("blocker/state.json"), "new");
  EXPECT_FALSE(st.ok());
}

}  // namespace
}  // namespace talvex::store::detail
