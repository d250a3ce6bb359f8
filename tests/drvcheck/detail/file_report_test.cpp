/*
 * Tests FileReport, which writes the self-check report to a file below a trusted folder and writes
 * nothing where that folder or file is blocked or is a link. check queries a Facts set, loads a
 * driver through a DriverLoader and writes its lines to a ReportWriter. A TeeWriter sits between
 * check and the FileReport and keeps the text written so far. At each driver call, a hook compares
 * the file with that text, so every line must be on disk before the next call. The parameterised
 * suite builds obstacles in a temporary folder and checks two things: the exit code matches a run
 * that writes no report, and nothing changes where a link leads.
 */
#include "drvcheck/detail/file_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drvcheck/detail/check.hpp"
#include "nfapi/fake_driver.hpp"
#include "support/folder_link.hpp"
#include "support/temp_folder.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace talvex::drvcheck::detail {
namespace {

// The report's path below the trusted folder, with forward slashes; the tests read the same file
// back through root.File.
constexpr std::string_view kReport = "TALVEX/drivercheck-report.txt";

// A clean run's facts; the driver comes from `driver`, which the test sets up.
Facts cleanFacts() {
  // Every fact gives a passing answer, so the exit code depends only on the loader each test
  // passes in.
  Facts facts;
  facts.osVersion = [] { return contracts::Result<nfapi::OsVersion>(nfapi::OsVersion{6, 1}); };
  facts.kernelIs64 = [] { return true; };
  facts.isElevated = [] { return true; };
  facts.serviceRunning = [] { return true; };
  facts.driverServicePath = [] { return std::string("C:\\Windows\\System32\\drivers\\netfilter2.sys"); };
  facts.now = [] { return contracts::Time{}; };
  return facts;
}

DriverLoader loaderOf(std::function<void(nfapi::FakeDriver&)> setUp, bool fails = false) {
  // When `fails` is set, the loader returns its error before making a driver, so `setUp` is never
  // called; this is why loaderOf({}, true) may pass an empty std::function.
  return [setUp = std::move(setUp), fails](const nfapi::HandlerTable*) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
    if (fails) return contracts::Error("NetFilter 驱动注册或启动失败，NF=-1，Win32=拒绝访问。");
    auto driver = std::make_unique<nfapi::FakeDriver>();
    // Runs before check sees the driver, so a case can script it, for example by queueing an error
    // in ruleResults.
    setUp(*driver);
    return std::unique_ptr<nfapi::Driver>(std::move(driver));
  };
}

// Passes every line on to the file and keeps a copy: what the file must hold at any moment.
class TeeWriter final : public ReportWriter {
 public:
  // Holds only a reference, so the FileReport must outlive this writer.
  explicit TeeWriter(ReportWriter& file) : file_(file) {}
  void Line(std::string_view line) override {
    // The file is written first, so any driver call made after Line returns finds the file and
    // `sofar` equal.
    file_.Line(line);
    // Lines carry their own trailing newline, so this plain concatenation matches the file byte
    // for byte.
    sofar += line;
  }
  std::string sofar;

 private:
  ReportWriter& file_;
};

// Discards every line; used to learn a run's exit code when no report exists.
class NullWriter final : public ReportWriter {
 public:
  void Line(std::string_view) override {}
};

TEST(FileReport, HoldsTheLinesSoFarAtEveryDriverCall) {
  test::TempFolder root("drvcheck");
  FileReport file({.trusted = root.Text(), .below = std::string(kReport)});
  TeeWriter report(file);
  const std::string path = root.File("TALVEX/drivercheck-report.txt");
  std::vector<std::string> calls;
  auto atCall = [&](std::string_view call) {
    calls.emplace_back(call);
    // Reads the whole file at the moment of the call and compares it with everything written so
    // far; `<< call` names the call in a failure.
    EXPECT_EQ(test::ReadFile(path), report.sofar) << call;
  };
  const DriverLoader load = [&](const nfapi::HandlerTable*) -> contracts::Result<std::unique_ptr<nfapi::Driver>> {
    // Loading counts as a call too, so the lines written before the driver exists must already be
    // on disk.
    atCall("load");
    auto driver = std::make_unique<nfapi::FakeDriver>();
    // Every call on the driver reports its name to atCall.
    driver->onCall = atCall;
    return std::unique_ptr<nfapi::Driver>(std::move(driver));
  };

  // A misspelt mode reaches every call but unregistering.
  const Outcome outcome = check(cleanFacts(), load, report, "FULL");

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"load", "SetRules", "SetRules", "Free"}));
  EXPECT_EQ(test::ReadFile(path), report.sofar);
  EXPECT_NE(report.sofar.find("[PASS] 准备释放: 即将调用 nf_free\n[PASS] 释放驱动: nf_free 已调用\n"), std::string::npos);
}

TEST(FileReport, EmptiesAnEarlierReport) {
  test::TempFolder root("drvcheck");
  std::filesystem::create_directories(root.path() / "TALVEX");
  // The old content is longer than the new line, so a writer that overwrote without truncating
  // would leave 'x's behind.
  test::WriteFile(root.File("TALVEX/drivercheck-report.txt"), std::string(10000, 'x'));
  {
    // The inner block ends the FileReport before the file is read.
    FileReport file({.trusted = root.Text(), .below = std::string(kReport)});
    file.Line("TALVEX 数据面驱动自检\n");
  }
  EXPECT_EQ(test::ReadFile(root.File("TALVEX/drivercheck-report.txt")), "TALVEX 数据面驱动自检\n");
}

// Where the report cannot be written, or would be written through a link: no report, nothing
// written where the link leads, and the same exit code as with a report.
struct BlockedCase {
  const char* name;
  // Makes the obstacle in `root` (the trusted folder) and `target` (where a link leads); returns
  // why the case cannot run here, or "".
  std::function<std::string(const std::filesystem::path& root, const std::filesystem::path& target)> block;
  // The trusted folder, relative to `root` ("" for `root` itself).
  const char* trusted = "";
};

// The trusted folder without write permission, where permissions stop its owner.
std::string makeReadOnly(const std::filesystem::path& root, const std::filesystem::path&) {
#ifdef _WIN32
  (void)root;
  return "a read-only attribute does not stop creating files in a Windows folder";
#else
  // An effective user ID of 0 ignores permission bits, so the case could not block anything and is
  // skipped.
  if (::geteuid() == 0) return "root writes into any folder";
  // Leaves only read and execute for the owner, so the folder can still be entered but no file can
  // be created in it.
  std::filesystem::permissions(root, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  return {};
#endif
}

class BlockedReportTest : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(BlockedReportTest, WritesNothingAndKeepsTheExitCode) {
  const BlockedCase& c = GetParam();
  test::TempFolder root("drvcheck");
  test::TempFolder target("drvcheck-target");
  // A known file where the links lead; it must come through with the same name and the same text.
  test::WriteFile(target.File("drivercheck-report.txt"), "someone else's file\n");
  // A non-empty reason means the obstacle cannot be built on this system, so the case is skipped
  // rather than failed.
  if (const std::string why = c.block(root.path(), target.path()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string trusted = test::Utf8Of(root.path() / c.trusted);

  struct Run {
    DriverLoader load;
    int exitCode;
  };
  // Three outcomes: a clean run (0), a rule sync error from the driver (1) and a loader that fails
  // before any driver exists (1).
  const std::vector<Run> runs = {
      {loaderOf([](nfapi::FakeDriver&) {}), 0},
      {loaderOf([](nfapi::FakeDriver& d) { d.ruleResults.push_back(contracts::Error("同步 NetFilter 规则失败")); }), 1},
      {loaderOf({}, true), 1},
  };
  for (const Run& run : runs) {
    NullWriter none;
    // The expected code is first confirmed with no report at all, so a mismatch below can only
    // come from the blocked file.
    ASSERT_EQ(check(cleanFacts(), run.load, none, "full").exitCode, run.exitCode);
    FileReport file({.trusted = trusted, .below = std::string(kReport)});
    // Constructing the FileReport over the obstacle must not throw, and the run must end with the
    // same exit code as without it.
    EXPECT_EQ(check(cleanFacts(), run.load, file, "full").exitCode, run.exitCode);
  }

  std::vector<std::string> names;
  // Only the original file may be listed; anything else would have been created through the folder
  // link.
  for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
    names.push_back(test::Utf8Of(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"drivercheck-report.txt"});
  // An unchanged text shows that nothing was written through the symbolic or hard link.
  EXPECT_EQ(test::ReadFile(target.File("drivercheck-report.txt")), "someone else's file\n");
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, BlockedReportTest,
    ::testing::Values(
        BlockedCase{"TalvexFolderIsALink",
                    [](const std::filesystem::path& root, const std::filesystem::path& target) {
                      // MakeFolderLink's result becomes the skip reason, so an empty result means
                      // the link exists.
                      return test::MakeFolderLink(root / "TALVEX", target);
                    }},
        BlockedCase{"ReportIsALink",
                    [](const std::filesystem::path& root, const std::filesystem::path& target) -> std::string {
                      std::filesystem::create_directories(root / "TALVEX");
                      std::error_code ec;
                      // Creating a file symlink may fail without the right privilege; the error
                      // becomes a skip reason instead of an exception.
                      std::filesystem::create_symlink(target / "drivercheck-report.txt",
                                                      root / "TALVEX" / "drivercheck-report.txt", ec);
                      return ec ? "no file symlink here: " + ec.message() : "";
                    }},
        BlockedCase{"ReportIsASecondNameOfAnotherFile",
                    [](const std::filesystem::path& root, const std::filesystem::path& target) -> std::string {
                      std::filesystem::create_directories(root / "TALVEX");
                      std::error_code ec;
                      // Both names refer to the same data, so any write to the report would change
                      // the target's text.
                      std::filesystem::create_hard_link(target / "drivercheck-report.txt",
                                                        root / "TALVEX" / "drivercheck-report.txt", ec);
                      return ec ? "no hard link here: " + ec.message() : "";
                    }},
        BlockedCase{"TalvexIsAFile",
                    [](const std::filesystem::path& root, const std::filesystem::path&) {
                      // A plain file named TALVEX keeps the report's folder from being created.
                      test::WriteFile(test::Utf8Of(root / "TALVEX"), "");
                      return std::string();
                    }},
        BlockedCase{"TrustedFolderMissing",
                    [](const std::filesystem::path&, const std::filesystem::path&) { return std::string(); },
                    "missing"},
        BlockedCase{"FolderNotWritable", makeReadOnly}),
    [](const ::testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::drvcheck::detail
