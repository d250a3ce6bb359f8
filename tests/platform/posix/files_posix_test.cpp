// The POSIX permissions of the files WriteFile creates.
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

mode_t permissionsOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Masking with 0777 drops the file type and special bits, leaving the nine read, write and
  // execute bits.
  return info.st_mode & 0777;
}

TEST(WriteFile, OwnerOnlyCreatesTheFileReadableByItsOwnerAlone) {
  test::TempFolder folder;
  const std::string path = folder.File("secret");
  ASSERT_TRUE(WriteFile(path, "x", {.access = Access::kOwnerOnly}).ok());
  EXPECT_EQ(permissionsOf(path), 0600u);
}

TEST(WriteFileAtomic, OwnerOnlyAppliesToTheReplacedFileAndItsBackup) {
  test::TempFolder folder;
  const std::string path = folder.File("state.json");
  ASSERT_TRUE(WriteFileAtomic(path, "one", Access::kOwnerOnly, path + ".bak").ok());
  ASSERT_TRUE(WriteFileAtomic(path, "two", Access::kOwnerOnly, path + ".bak").ok());
  EXPECT_EQ(permissionsOf(path), 0600u);
  // The second write replaces the file and makes the first content the backup, so both files come
  // from the atomic write and both must be 0600.
  EXPECT_EQ(permissionsOf(path + ".bak"), 0600u);
}

TEST(WriteFile, DefaultAccessFollowsTheUmask) {
  test::TempFolder folder;
  const std::string path = folder.File("log.txt");
  // umask returns the old mask, which is put back before asserting so 022 cannot leak into later
  // tests. Under 022 the file comes out 0644: write removed for group and others.
  const mode_t mask = ::umask(022);
  const bool written = WriteFile(path, "x").ok();
  ::umask(mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(permissionsOf(path), 0644u);
}

}  // namespace
}  // namespace talvex::platform
