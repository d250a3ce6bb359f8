/*
 * Checks ListFolder, which returns one folder's direct entries with a flag for folders, and
 * FileExists, which is true only for a regular file. describe turns entries into names with a
 * trailing slash on folders, so a whole listing compares as one vector of strings.
 */
#include "platform/folder_listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

std::vector<std::string> describe(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> out;
  for (const FolderEntry& entry : entries) out.push_back(entry.name + (entry.isFolder ? "/" : ""));
  return out;
}

TEST(ListFolder, GivesFilesAndFoldersInNameOrder) {
  test::TempFolder folder("listing");
  std::filesystem::create_directories(test::PathOf(folder.File("b-folder/inner")));
  std::filesystem::create_directories(test::PathOf(folder.File("A-folder")));
  test::WriteFile(folder.File("c.vmx"), "x");
  test::WriteFile(folder.File("a.txt"), "");
  test::WriteFile(folder.File("虚拟机.vmx"), "x");
  test::WriteFile(folder.File("b-folder/inner/deep.vmx"), "x");

  auto listed = ListFolder(folder.Text());
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  // Uppercase "A-folder" comes before "a.txt", and the UTF-8 name, whose lead byte is above 0x7F,
  // comes last. deep.vmx is absent because only the top level is listed.
  EXPECT_EQ(describe(*listed), (std::vector<std::string>{"A-folder/", "a.txt", "b-folder/", "c.vmx", "虚拟机.vmx"}));
}

TEST(ListFolder, EmptyFolderHasNoEntries) {
  test::TempFolder folder("listing");
  auto listed = ListFolder(folder.Text());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
}

TEST(ListFolder, MissingFolderOrFileFailsNamingThePath) {
  test::TempFolder folder("listing");
  test::WriteFile(folder.File("plain.txt"), "x");
  // A path that is a plain file fails just as a missing one does, and each message must contain
  // the path.
  for (const std::string& path : {folder.File("missing"), folder.File("plain.txt")}) {
    auto listed = ListFolder(path);
    ASSERT_FALSE(listed.ok()) << path;
    EXPECT_NE(listed.error().message().find(path), std::string::npos) << listed.error().message();
  }
}

TEST(FileExists, TellsFilesFromFoldersAndMissingPaths) {
  test::TempFolder folder("listing");
  test::WriteFile(folder.File("tool.exe"), "x");
  std::filesystem::create_directories(test::PathOf(folder.File("sub")));
  struct {
    std::string path;
    bool want;
  } cases[] = {
      {folder.File("tool.exe"), true},
      {folder.File("sub"), false},
      {folder.File("missing.exe"), false},
      {"", false},
      {folder.File("tool.exe") + std::string(1, '\0') + "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace talvex::platform
