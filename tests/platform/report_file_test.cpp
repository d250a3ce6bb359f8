/*
 * Checks writing report files below a trusted folder, given as that folder plus a relative path
 * with either slash. Missing folders are created and the file is written. Links are followed only
 * in the trusted folder itself. A symbolic link, folder link or second hard-link name anywhere
 * below it is refused with kLinkInPath, and so is a plain file where a folder step should be; each
 * refusal leaves the link's target untouched. ReportFile::Open starts an empty file that Append
 * then grows piece by piece, each piece readable at once.
 */
#include "platform/report_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/errors.hpp"
#include "support/folder_link.hpp"
#include "support/temp_folder.hpp"

namespace talvex::platform {
namespace {

TEST(WriteReportFile, CreatesTheMissingFoldersAndWritesInOnePiece) {
  test::TempFolder root("report");
  ASSERT_TRUE(WriteReportFile({.trusted = root.Text(), .below = "TALVEX/sub/report.txt"}, "第一行\n第二行\n").ok());
  EXPECT_EQ(test::ReadFile(root.File("TALVEX/sub/report.txt")), "第一行\n第二行\n");
}

TEST(WriteReportFile, ReplacesALongerReport) {
  test::TempFolder root("report");
  test::WriteFile(root.File("report.txt"), std::string(5000, 'x'));
  // The old 5000 bytes must not linger after the short report, so the write has to truncate.
  ASSERT_TRUE(WriteReportFile({.trusted = root.Text(), .below = "report.txt"}, "short\n").ok());
  EXPECT_EQ(test::ReadFile(root.File("report.txt")), "short\n");
}

TEST(ReportFile, AppendsEachPieceAtTheEndAndCanBeReadMeanwhile) {
  test::TempFolder root("report");
  contracts::Result<ReportFile> file = ReportFile::Open({.trusted = root.Text(), .below = "TALVEX\\r.txt"});
  ASSERT_TRUE(file.ok()) << file.error().message();
  // Open already creates the folder and the empty file, before any Append.
  EXPECT_EQ(test::ReadFile(root.File("TALVEX/r.txt")), "");
  ASSERT_TRUE(file->Append("one\n").ok());
  EXPECT_EQ(test::ReadFile(root.File("TALVEX/r.txt")), "one\n");
  ASSERT_TRUE(file->Append("two\n").ok());
  EXPECT_EQ(test::ReadFile(root.File("TALVEX/r.txt")), "one\ntwo\n");
}

TEST(ReportFile, FollowsLinksInTheTrustedFolderOnly) {
  test::TempFolder root("report");
  test::TempFolder elsewhere("report-real");
  // MakeFolderLink returns a reason when no link can be made here; the test is then skipped, not
  // failed.
  if (const std::string why = test::MakeFolderLink(root.path() / "data", elsewhere.path()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The trusted folder is itself a link to elsewhere, and writing through it is allowed.
  ASSERT_TRUE(WriteReportFile({.trusted = root.File("data"), .below = "TALVEX/r.txt"}, "x").ok());
  EXPECT_EQ(test::ReadFile(elsewhere.File("TALVEX/r.txt")), "x");
}

// A link anywhere below the trusted folder: refused with kLinkInPath, nothing written where it
// leads.
struct LinkCase {
  const char* name;
  // Path below the trusted root that crosses or ends on the planted link.
  const char* below;
  // Plants the link in `root` towards `target`; returns why it cannot be planted here, or "".
  std::function<std::string(const std::filesystem::path& root, const std::filesystem::path& target)> plant;
};

class ReportFileLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ReportFileLinkTest, IsRefusedAndTheTargetUntouched) {
  const LinkCase& c = GetParam();
  test::TempFolder root("report");
  test::TempFolder target("report-target");
  test::WriteFile(target.File("r.txt"), "keep\n");
  if (const std::string why = c.plant(root.path(), target.path()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const contracts::Status written = WriteReportFile({.trusted = root.Text(), .below = c.below}, "attack\n");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code(), kLinkInPath) << written.error().message();
  EXPECT_EQ(test::ReadFile(target.File("r.txt")), "keep\n");
  std::size_t entries = 0;
  // Counting every entry under the target, recursively, shows nothing besides r.txt was created
  // there, such as a TALVEX or logs folder.
  for ([[maybe_unused]] const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReportFileLinkTest,
    ::testing::Values(
        LinkCase{"FirstFolder", "TALVEX/r.txt",
                 [](const std::filesystem::path& root, const std::filesystem::path& target) {
                   // The first step, TALVEX, is itself a link, so r.txt would land beside the
                   // target's own r.txt.
                   return test::MakeFolderLink(root / "TALVEX", target);
                 }},
        LinkCase{"DeeperFolder", "TALVEX/logs/r.txt",
                 [](const std::filesystem::path& root, const std::filesystem::path& target) {
                   std::filesystem::create_directories(root / "TALVEX");
                   // A real TALVEX folder passes, but its logs step is a link.
                   return test::MakeFolderLink(root / "TALVEX" / "logs", target);
                 }},
        LinkCase{"FileItself", "r.txt",
                 [](const std::filesystem::path& root, const std::filesystem::path& target) -> std::string {
                   std::error_code ec;
                   // The file name itself is a symbolic link to the target's r.txt.
                   std::filesystem::create_symlink(target / "r.txt", root / "r.txt", ec);
                   return ec ? "no file symlink here: " + ec.message() : "";
                 }},
        LinkCase{"SecondNameOfAnotherFile", "r.txt",
                 [](const std::filesystem::path& root, const std::filesystem::path& target) -> std::string {
                   std::error_code ec;
                   // root/r.txt is a second name for the target's r.txt, so writing it would
                   // change the kept text even though no link is crossed.
                   std::filesystem::create_hard_link(target / "r.txt", root / "r.txt", ec);
                   return ec ? "no hard link here: " + ec.message() : "";
                 }},
        LinkCase{"FolderWhereTheFileGoes", "TALVEX",
                 [](const std::filesystem::path& root, const std::filesystem::path& target) {
                   // The last step, where the file goes, is a folder link, so the final name is
                   // checked as well.
                   return test::MakeFolderLink(root / "TALVEX", target);
                 }}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(ReportFile, RefusesAStepThatIsAFile) {
  test::TempFolder root("report");
  // A plain file named TALVEX where a folder step should be is refused with the same kLinkInPath
  // code.
  test::WriteFile(root.File("TALVEX"), "");
  const contracts::Status written = WriteReportFile({.trusted = root.Text(), .below = "TALVEX/r.txt"}, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code(), kLinkInPath);
}

}  // namespace
}  // namespace talvex::platform
