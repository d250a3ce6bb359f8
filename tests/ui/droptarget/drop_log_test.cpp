/*
 * Covers dropLog, which appends one line to the file named by the kDropLogVariable environment
 * variable, and dropLogPaths, which joins paths with spaces inside brackets. Each test sets the
 * variable through a ScopedEnvironment that lasts for its scope, and then inspects a TempFolder.
 * When the variable is empty, or names a place that cannot be written, dropLog must neither write
 * anything nor throw.
 */
#include "ui/droptarget/drop_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"

namespace talvex::ui {
namespace {

using talvex::test::ScopedEnvironment;
using talvex::test::TempFolder;

TEST(DropLog, AppendsOneLineAPieceWhenNamed) {
  TempFolder folder{"droplog"};
  const std::string path = folder.File("drop.log");
  ScopedEnvironment log(std::string(kDropLogVariable), path);
  dropLog("first");
  // Paths are not quoted, so {"a", "b c"} becomes "[a b c]", which reads like three paths.
  dropLog("second " + dropLogPaths({"a", "b c"}));
  EXPECT_EQ(talvex::test::ReadFile(path), "first\nsecond [a b c]\n");
}

TEST(DropLog, TouchesNothingWhenUnsetOrUnwritable) {
  TempFolder folder{"droplog"};
  {
    ScopedEnvironment log(std::string(kDropLogVariable), "");
    dropLog("nowhere");
  }
  // With an empty variable nothing is created, so the temporary folder is still empty.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  // A folder where the file should be: the write fails and nobody hears of it.
  std::filesystem::create_directories(folder.path() / "blocked");
  // The variable names a directory, so opening it as a file fails. dropLog must return without
  // throwing and leave the directory as it was.
  ScopedEnvironment log(std::string(kDropLogVariable), folder.File("blocked"));
  dropLog("lost");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "blocked"));
}

TEST(DropLogPaths, BracketsAndSpaces) {
  // An empty list still gives its brackets.
  EXPECT_EQ(dropLogPaths({}), "[]");
  EXPECT_EQ(dropLogPaths({"C:\\a.exe", "C:\\b.lnk", "C:\\c"}), "[C:\\a.exe C:\\b.lnk C:\\c]");
}

}  // namespace
}  // namespace talvex::ui
