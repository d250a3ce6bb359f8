/*
 * Exercises the file helpers in a temporary folder, checking each result with the test support's
 * own readers and writers, not the API under test. WriteFileAtomic is at the centre: it writes
 * "<path>.tmp" and moves it onto the path. When a backup path is given and the old file is not
 * empty, the old content is kept there. A failure must leave the old file as it was, with no new
 * backup and no .tmp behind. The other tests pin each helper's message prefix (open, mkdir or
 * rename, then the paths) and the kFileNotFound code. They also check that removing a missing file
 * succeeds.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/errors.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

using test::Exists;
using test::TempFolder;

// The test's own view of the disk, apart from the API under test.
std::string contentOf(const std::string& path) { return test::ReadFile(path); }
void place(const std::string& path, std::string_view content) { test::WriteFile(path, content); }

// The store's use: owner-only files and "<path>.bak" as the backup.
contracts::Status writeFileAtomic(const std::string& path, std::string_view bytes, bool refreshBackup = true) {
  // An empty backup path asks WriteFileAtomic to leave any existing backup as it is.
  return WriteFileAtomic(path, bytes, Access::kOwnerOnly, refreshBackup ? path + ".bak" : std::string());
}

TEST(WriteFileAtomic, CreatesTheFileAndItsFoldersWithoutBackupOrLeftovers) {
  TempFolder folder;
  const std::string path = folder.File("a/b/state.json");
  ASSERT_TRUE(writeFileAtomic(path, "one").ok());
  EXPECT_EQ(contentOf(path), "one");
  EXPECT_FALSE(Exists(path + ".bak"));
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(WriteFileAtomic, KeepsThePreviousContentAsBackup) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  ASSERT_TRUE(writeFileAtomic(path, "one").ok());
  ASSERT_TRUE(writeFileAtomic(path, "two").ok());
  EXPECT_EQ(contentOf(path), "two");
  EXPECT_EQ(contentOf(path + ".bak"), "one");
  ASSERT_TRUE(writeFileAtomic(path, "three").ok());
  EXPECT_EQ(contentOf(path + ".bak"), "two");
}

// An empty current file is not worth keeping, so the older backup survives instead of being
// replaced by nothing.
TEST(WriteFileAtomic, DoesNotBackUpAnEmptyFile) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  place(path, "");
  place(path + ".bak", "older");
  ASSERT_TRUE(writeFileAtomic(path, "new").ok());
  EXPECT_EQ(contentOf(path + ".bak"), "older");
}

// With the backup left alone, a current file that could not be read never overwrites the last good
// copy.
TEST(WriteFileAtomic, LeavesTheBackupAloneWhenAskedTo) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  place(path, "unreadable");
  place(path + ".bak", "good");
  ASSERT_TRUE(writeFileAtomic(path, "new", false).ok());
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(contentOf(path + ".bak"), "good");
}

// The leftover is longer than the new content, so a write that reused the file without truncating
// would leave its tail in the result.
TEST(WriteFileAtomic, ReplacesAStaleTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  place(path + ".tmp", "a much longer leftover of an interrupted save");
  ASSERT_TRUE(writeFileAtomic(path, "new").ok());
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST(WriteFileAtomic, FailsWithoutTouchingTheFileWhenTheTemporaryCannotBeWritten) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  place(path, "old");
  // A folder under the temporary's name makes that write fail, and neither the old file nor the
  // backup may change.
  std::filesystem::create_directory(test::PathOf(path + ".tmp"));  // a folder where the file goes
  auto st = writeFileAtomic(path, "new");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().message().find(".tmp"), std::string::npos) << st.error().message();
  EXPECT_EQ(contentOf(path), "old");
  EXPECT_FALSE(Exists(path + ".bak"));
}

TEST(WriteFileAtomic, DeletesTheTemporaryWhenTheMoveFails) {
  TempFolder folder;
  const std::string path = folder.File("state.json");
  // A non-empty folder at the target cannot be replaced, so the move fails after the temporary was
  // written; the .tmp must still be removed.
  std::filesystem::create_directories(test::PathOf(path) / "inside");  // nothing can replace it
  auto st = writeFileAtomic(path, "new");
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(Exists(path + ".tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(test::PathOf(path)));
}

// A file where a parent folder should be makes the folder step fail.
TEST(WriteFileAtomic, FailsWhenTheFolderCannotBeMade) {
  TempFolder folder;
  place(folder.File("blocker"), "a file, not a folder");
  auto st = writeFileAtomic(folder.File("blocker/state.json"), "new");
  EXPECT_FALSE(st.ok());
}

TEST(CreateDirectories, MakesEveryMissingParent) {
  TempFolder folder;
  const std::string deep = folder.File("a/b/c");
  ASSERT_TRUE(CreateDirectories(deep).ok());
  EXPECT_TRUE(std::filesystem::is_directory(test::PathOf(deep)));
  EXPECT_TRUE(CreateDirectories(deep).ok()) << "an existing folder is fine";
  // An empty path is taken as nothing to create and succeeds.
  EXPECT_TRUE(CreateDirectories("").ok());
}

TEST(CreateDirectories, FailsWithMkdirAndThePathWhenAFileIsInTheWay) {
  TempFolder folder;
  place(folder.File("blocker"), "a file, not a folder");
  const std::string path = folder.File("blocker/sub");
  const contracts::Status st = CreateDirectories(path);
  ASSERT_FALSE(st.ok());
  // rfind starting at position 0 only matches at the start, so this checks the message begins with
  // the prefix and leaves the system text after ": " free.
  EXPECT_EQ(st.error().message().rfind("mkdir " + path + ": ", 0), 0u) << st.error().message();
}

TEST(ReadFile, MissingFileFailsWithOpenThePathAndTheNotFoundCode) {
  TempFolder folder;
  const std::string path = folder.File("absent.json");
  const contracts::Result<std::string> read = ReadFile(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code(), kFileNotFound);
  EXPECT_EQ(read.error().message().rfind("open " + path + ": ", 0), 0u) << read.error().message();
}

TEST(ReadFile, MissingFolderAlsoCountsAsNotFound) {
  TempFolder folder;
  const contracts::Result<std::string> read = ReadFile(folder.File("no/such/file"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code(), kFileNotFound);
}

TEST(ReadFile, ReturnsEveryByteOfABinaryFile) {
  TempFolder folder;
  const std::string path = folder.File("binary");
  std::string bytes(200'000, '\0');
  // i * 7 wraps modulo 256, and since 7 is odd every run of 256 bytes holds all byte values, NUL
  // included.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  place(path, bytes);
  const contracts::Result<std::string> read = ReadFile(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, bytes);
}

TEST(WriteFile, TruncatesWhatWasThere) {
  TempFolder folder;
  const std::string path = folder.File("file");
  place(path, "a much longer old content");
  // The designated initializer sets durability only and leaves the other options at their
  // defaults.
  ASSERT_TRUE(WriteFile(path, "new", {.durability = Durability::kFlushed}).ok());
  EXPECT_EQ(contentOf(path), "new");
}

TEST(WriteFile, FailsWithOpenAndThePathWhenTheFolderIsMissing) {
  TempFolder folder;
  const std::string path = folder.File("missing/file");
  const contracts::Status st = WriteFile(path, "x");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind("open " + path + ": ", 0), 0u) << st.error().message();
}

TEST(AppendFile, CreatesTheFileThenAddsAtTheEnd) {
  TempFolder folder;
  const std::string path = folder.File("log.txt");
  ASSERT_TRUE(AppendFile(path, "one\n").ok());
  ASSERT_TRUE(AppendFile(path, "two\n").ok());
  EXPECT_EQ(contentOf(path), "one\ntwo\n");
}

TEST(MoveFileOnto, MovesOntoAnExistingFile) {
  TempFolder folder;
  const std::string from = folder.File("new");
  const std::string to = folder.File("old");
  place(from, "fresh");
  place(to, "stale");
  ASSERT_TRUE(MoveFileOnto(from, to).ok());
  EXPECT_EQ(contentOf(to), "fresh");
  EXPECT_FALSE(Exists(from));
}

TEST(MoveFileOnto, FailsWithRenameAndBothPaths) {
  TempFolder folder;
  const std::string from = folder.File("absent");
  const std::string to = folder.File("target");
  const contracts::Status st = MoveFileOnto(from, to);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind("rename " + from + " " + to + ": ", 0), 0u) << st.error().message();
}

// Removing the same file twice shows that a missing file is not an error.
TEST(RemoveFile, RemovesAndAcceptsAMissingFile) {
  TempFolder folder;
  const std::string path = folder.File("file");
  place(path, "x");
  ASSERT_TRUE(RemoveFile(path).ok());
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(RemoveFile(path).ok());
}

TEST(ModifiedAt, KnowsAnExistingFileAndNotAMissingOne) {
  TempFolder folder;
  const std::string path = folder.File("file");
  place(path, "x");
  const std::optional<std::int64_t> at = ModifiedAt(path);
  ASSERT_TRUE(at.has_value());
  // Only a positive value is required; its unit and epoch are not pinned.
  EXPECT_GT(*at, 0);
  EXPECT_FALSE(ModifiedAt(folder.File("absent")).has_value());
}

}  // namespace
}  // namespace talvex::platform
