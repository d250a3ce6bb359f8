// A held file keeps writers out and still reads from its start; a missing one fails as not found.
#include "platform/win/locked_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform::win {
namespace {

// The file is written before OpenLocked, so the lock is taken on existing content rather than on a
// file it creates.
TEST(LockedFile, ReadsTheWholeContentMoreThanOnce) {
  test::TempFolder folder;
  const std::string path = folder.File("held.dll");
  test::WriteFile(path, "content");
  contracts::Result<LockedFile> held = OpenLocked(path);
  ASSERT_TRUE(held.ok()) << held.error().message();
  // Two passes: a read must start from the beginning each time, so the second read returns
  // "content" again and not an empty tail.
  for (int i = 0; i < 2; ++i) {
    contracts::Result<std::vector<std::uint8_t>> bytes = held->ReadAll();
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "content");
  }
}

// The inner block bounds the LockedFile's lifetime, so the last write shows the lock ends when the
// handle is destroyed.
TEST(LockedFile, KeepsWritersOutUntilItIsGone) {
  test::TempFolder folder;
  const std::string path = folder.File("held.dll");
  test::WriteFile(path, "content");
  {
    contracts::Result<LockedFile> held = OpenLocked(path);
    ASSERT_TRUE(held.ok()) << held.error().message();
    // Writing is refused while the handle is held, but reading on the next line is still allowed.
    EXPECT_FALSE(WriteFile(path, "other").ok());
    EXPECT_TRUE(ReadFile(path).ok()) << "readers may still open it";
  }
  EXPECT_TRUE(WriteFile(path, "other").ok());
}

// Only the error code is checked, so the message text may change freely.
TEST(OpenLocked, MissingFileFailsWithTheNotFoundCode) {
  test::TempFolder folder;
  contracts::Result<LockedFile> held = OpenLocked(folder.File("absent.dll"));
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().code(), kFileNotFound);
}

}  // namespace
}  // namespace talvex::platform::win
