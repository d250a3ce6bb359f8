/*
 * Tests the self-check that turns machine facts into eight report lines, renders them under a
 * title, time and verdict, writes the report and returns an exit code. Facts come from
 * ScriptedFacts, HTTPS answers from scripted getters, and report writes from KeptReports, so each
 * test fixes every input. versionItem and manifestItem are checked alone over tables of cases.
 * Items, renderReport and Run are then checked as the path that joins them, with Run's exit code
 * compared against the report's third line. The last tests use the default writer on a temporary
 * folder to show that a write it cannot or will not make leaves the exit code alone.
 */
#include "selfcheck/selfcheck.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "contracts/text.hpp"
#include "platform/files.hpp"
#include "selfcheck/scripted_facts.hpp"
#include "support/scripted_http_get.hpp"
#include "support/temp_folder.hpp"

namespace talvex::selfcheck {
namespace {

using talvex::test::ManifestBytes;
using talvex::test::ScriptedFacts;
using talvex::test::WindowsVersion;

// Each build reports its own process architecture.
const std::string kOwnArchitecture = sizeof(void*) == 8 ? "amd64 (x64)" : "386 (x86)";

// Every GET is scripted: nothing here could reach a network.
HttpGetter tlsAnswer(std::uint16_t version = 0x0303) {
  // The scripted answer is status 200 with an empty body; version is the protocol number it
  // reports as negotiated. In the Items test, 0x0304 is rendered as "TLS 1.3".
  return talvex::test::ScriptedHttpGet(talvex::test::ScriptedHttpGet::overTls(200, "", version)).getter();
}

HttpGetter noNetwork() {
  // The GET fails before any answer arrives. Run treats this as a skip and not a failure: the "no
  // network is a skip" row still exits 0.
  return talvex::test::ScriptedHttpGet(contracts::Error("dial tcp 127.0.0.1:9: connection refused")).getter();
}

// A writer that keeps what it was handed, by path.
struct KeptReports {
  // Each write replaces the text kept for its path, so a test can count the paths written and read
  // back the last text written to each.
  std::map<std::string, std::string> byPath;
  // Every write returns this, so a test makes all writes fail by setting an error here.
  contracts::Status result;

  ReportWriter writer() {
    // The lambda captures this, so the KeptReports must outlive every call of the writer it hands
    // out.
    return [this](const std::string& path, std::string_view text) {
      byPath[path] = std::string(text);
      return result;
    };
  }
};

TEST(VersionItem, PassesFromWindows7OnAndNamesEachVersion) {
  struct Case {
    const char* name;
    winapi::OsVersionInfoEx version;
    Item item;
  };
  const Case cases[] = {
      {"7 without a service pack", WindowsVersion(6, 1, 7600), {"PASS", "系统版本", "Windows 7 6.1.7600 SP0.0"}},
      {"7 SP1", WindowsVersion(6, 1, 7601, 1, 0), {"PASS", "系统版本", "Windows 7 6.1.7601 SP1.0"}},
      {"Vista", WindowsVersion(6, 0, 6002, 2, 0),
       {"FAIL", "系统版本", "未知 Windows 版本 6.0.6002 SP2.0（低于 Win7 SP1）"}},
      {"XP", WindowsVersion(5, 1, 2600, 3, 0), {"FAIL", "系统版本", "未知 Windows 版本 5.1.2600 SP3.0（低于 Win7 SP1）"}},
      {"8", WindowsVersion(6, 2, 9200), {"PASS", "系统版本", "Windows 8 6.2.9200 SP0.0"}},
      {"8.1", WindowsVersion(6, 3, 9600), {"PASS", "系统版本", "Windows 8.1 6.3.9600 SP0.0"}},
      {"10 just below 22000", WindowsVersion(10, 0, 21999), {"PASS", "系统版本", "Windows 10 10.0.21999 SP0.0"}},
      {"10 at 22000", WindowsVersion(10, 0, 22000), {"PASS", "系统版本", "Windows 11 10.0.22000 SP0.0"}},
      {"11 later", WindowsVersion(10, 0, 26100), {"PASS", "系统版本", "Windows 11 10.0.26100 SP0.0"}},
      {"an unnamed 6.4", WindowsVersion(6, 4, 9841), {"PASS", "系统版本", "未知 Windows 版本 6.4.9841 SP0.0"}},
  };
  for (const Case& c : cases) {
    // Puts the case name into any failure message, so a failing row can be found in the table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(versionItem(c.version), c.item);
  }
}

TEST(VersionItem, FailsWithTheQuerysErrorWhenTheVersionCannotBeRead) {
  // When the query fails, the line fails and carries the query's own error text after the call's
  // name.
  EXPECT_EQ(versionItem(contracts::Error("拒绝访问。")), (Item{"FAIL", "系统版本", "RtlGetVersion 调用失败: 拒绝访问。"}));
}

TEST(ManifestItem, JudgesCommonControlsAndTheAdministratorRequest) {
  const std::string controls =
      R"(<assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"/>)";
  const std::string administrator = R"(<requestedExecutionLevel level="requireAdministrator"/>)";
  struct Case {
    const char* name;
    std::string manifest;
    bool strict;
    Item item;
  };
  const Case cases[] = {
      {"both", std::string(talvex::test::kFullManifest), true, {"PASS", "内嵌清单", "comctl32 v6 + requireAdministrator"}},
      {"both, not strict", controls + administrator, false, {"PASS", "内嵌清单", "comctl32 v6 + requireAdministrator"}},
      {"both in capitals", "<X NAME=\"MICROSOFT.WINDOWS.COMMON-CONTROLS\" VERSION=\"6.0.0.0\"/>"
                           "<REQUESTEDEXECUTIONLEVEL LEVEL=\"REQUIREADMINISTRATOR\"/>",
       true, {"PASS", "内嵌清单", "comctl32 v6 + requireAdministrator"}},
      {"common controls only", controls + R"(<requestedExecutionLevel level="asInvoker"/>)", true,
       {"WARN", "内嵌清单", "有 comctl32 v6，但未声明管理员"}},
      {"administrator only", administrator, true, {"WARN", "内嵌清单", "有管理员声明，但未声明 comctl32 v6"}},
      {"common controls 5 is not 6",
       R"(<assemblyIdentity name="Microsoft.Windows.Common-Controls" version="5.82.0.0"/>)" + administrator, true,
       {"WARN", "内嵌清单", "有管理员声明，但未声明 comctl32 v6"}},
      {"neither", R"(<assembly manifestVersion="1.0"/>)", true,
       {"FAIL", "内嵌清单", "清单存在，但缺少 comctl32 v6 / 管理员声明"}},
      {"neither, not strict", R"(<assembly manifestVersion="1.0"/>)", false,
       {"FAIL", "内嵌清单", "清单存在，但缺少 comctl32 v6 / 管理员声明"}},
      {"none, strict", "", true, {"FAIL", "内嵌清单", "未找到 RT_MANIFEST 资源"}},
      {"none, not strict", "", false, {"WARN", "内嵌清单", "未找到 RT_MANIFEST 资源"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = ManifestBytes(c.manifest);
    // The manifest goes in as raw bytes, as it would be read from a resource.
    EXPECT_EQ(manifestItem(bytes, c.strict), c.item);
  }
}

// With kernelIs64 and appThemed false, the WOW64 and theme lines stay INFO: these facts are
// reported but never judged. The TLS line shows the version from the scripted answer, 0x0304 here.
TEST(Items, ListsTheEightLinesInReportOrder) {
  ScriptedFacts facts;
  facts.kernelIs64 = false;
  facts.elevated = true;
  facts.themeActive = true;
  facts.appThemed = false;
  const std::vector<Item> expected = {
      {"PASS", "系统版本", "Windows 7 6.1.7601 SP1.0"},
      {"PASS", "进程架构", kOwnArchitecture},
      {"INFO", "WOW64", "IsWow64Process=false（true 表示运行在 64 位系统）"},
      {"INFO", "管理员", "IsElevated=true"},
      {"PASS", "内嵌清单", "comctl32 v6 + requireAdministrator"},
      {"INFO", "视觉样式", "IsThemeActive=true IsAppThemed=false"},
      {"PASS", "TLS 1.2", "协商版本: TLS 1.3"},
      {"INFO", "外部依赖", "仅系统 DLL（user32/gdi32/comctl32/ntdll/uxtheme）；未链接 WebView2/.NET/VC++"},
  };
  // The order of the expected vector is the order the lines take in the report.
  EXPECT_EQ(Items(true, facts, tlsAnswer(0x0304)), expected);
}

TEST(Items, PrintsTheKernelsBitnessOnTheWow64Line) {
  ScriptedFacts facts;
  facts.kernelIs64 = true;
  facts.elevated = false;
  const std::vector<Item> items = Items(true, facts, tlsAnswer());
  // Index 2 is the WOW64 line and index 3 the administrator line, in the order the previous test
  // fixes.
  EXPECT_EQ(items[2].Detail, "IsWow64Process=true（true 表示运行在 64 位系统）");
  EXPECT_EQ(items[3].Detail, "IsElevated=false");
}

TEST(RenderReport, WritesTitleTimeResultRuleAndOneLinePerItem) {
  // 2024-05-01 08:30:15.250 at UTC+8.
  const contracts::Time at{1714523415'250'000'000, 8 * 3600};
  const std::vector<Item> items = {{"PASS", "系统版本", "Windows 7 6.1.7601 SP1.0"}, {"WARN", "内嵌清单", "x"}};
  // The time is printed at the given offset in whole seconds: 1714523415.25 s plus 8 hours prints
  // 08:30:15, with the quarter second dropped. The second argument alone picks the result line, so
  // a WARN item still reads PASS.
  EXPECT_EQ(renderReport(items, false, at),
            "TALVEX 3.3.0-win7 Win7 语义自检\n"
            "时间: 2024-05-01 08:30:15\n"
            "结果: PASS\n"
            "------------------------------------------------------------\n"
            "[PASS] 系统版本: Windows 7 6.1.7601 SP1.0\n"
            "[WARN] 内嵌清单: x\n");
  // An empty item list still writes the four frame lines, each ending in LF, and true makes the
  // result FAIL.
  EXPECT_EQ(renderReport({}, true, at),
            "TALVEX 3.3.0-win7 Win7 语义自检\n"
            "时间: 2024-05-01 08:30:15\n"
            "结果: FAIL\n"
            "------------------------------------------------------------\n");
}

// The third line of the report and the exit code say the same, whatever decided it.
TEST(Run, ReportAndExitCodeAgree) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because no arrangement captures anything.
    void (*arrange)(ScriptedFacts&);
    bool strict;
    HttpGetter get;
    int code;
  };
  // In these rows, only a FAIL line makes exit code 1. A WARN manifest, a skipped TLS check and
  // unjudged INFO facts all leave it at 0, and strict only matters once the manifest is empty.
  const Case cases[] = {
      {"everything in order", [](ScriptedFacts&) {}, true, tlsAnswer(), 0},
      {"Windows 7 without a service pack", [](ScriptedFacts& f) { f.version = WindowsVersion(6, 1, 7600); }, true,
       tlsAnswer(), 0},
      {"Vista", [](ScriptedFacts& f) { f.version = WindowsVersion(6, 0, 6002, 2); }, true, tlsAnswer(), 1},
      {"the version query failing", [](ScriptedFacts& f) { f.version = contracts::Error("x"); }, true, tlsAnswer(), 1},
      {"no network is a skip", [](ScriptedFacts&) {}, true, noNetwork(), 0},
      {"an answer without TLS",  [](ScriptedFacts&) {}, true,
       talvex::test::ScriptedHttpGet(talvex::test::ScriptedHttpGet::withoutTls(200, "")).getter(), 1},
      {"no manifest, strict", [](ScriptedFacts& f) { f.manifest.clear(); }, true, tlsAnswer(), 1},
      {"no manifest, not strict", [](ScriptedFacts& f) { f.manifest.clear(); }, false, tlsAnswer(), 0},
      {"no elevation request is a warning",
       [](ScriptedFacts& f) { f.manifest = ManifestBytes("Microsoft.Windows.Common-Controls 6.0.0.0"); }, true, tlsAnswer(), 0},
      {"a manifest with neither", [](ScriptedFacts& f) { f.manifest = ManifestBytes("<assembly/>"); }, true, tlsAnswer(), 1},
      {"not elevated, unthemed, 32-bit kernel",
       [](ScriptedFacts& f) { f.elevated = f.kernelIs64 = f.themeActive = f.appThemed = false; }, true, tlsAnswer(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFacts facts;
    c.arrange(facts);
    KeptReports reports;
    // facts is passed by pointer, so the ScriptedFacts must outlive the call. The report path is
    // given explicitly here.
    EXPECT_EQ(selfcheck::Run(c.strict, "/reports/r.txt", {.facts = &facts, .write = reports.writer(), .get = c.get}), c.code);
    ASSERT_EQ(reports.byPath.count("/reports/r.txt"), 1u);
    const std::vector<std::string_view> lines = contracts::Split(reports.byPath["/reports/r.txt"], "\n");
    // Split keeps the empty text after the final LF, so 4 frame lines plus 8 items give 13 pieces.
    ASSERT_EQ(lines.size(), 4u + 8u + 1u);  // frame, items, the empty text after the last LF
    EXPECT_EQ(lines[2], c.code == 0 ? "结果: PASS" : "结果: FAIL");
    // An empty piece at index 12 shows that the report ends with LF and has nothing after its last
    // item.
    EXPECT_EQ(lines[12], "");
  }
}

// Given an empty path, Run names the report selfcheck-report.txt in the executable's folder,
// /opt/talvex here. With no executable, only the bare file name is left.
TEST(Run, WritesBesideTheExecutableWhenGivenNoPath) {
  ScriptedFacts facts;
  KeptReports reports;
  (void)selfcheck::Run(true, "", {.facts = &facts, .write = reports.writer(), .get = tlsAnswer()});
  ASSERT_EQ(reports.byPath.size(), 1u);
  EXPECT_EQ(reports.byPath.begin()->first, platform::JoinPath("/opt/talvex", "selfcheck-report.txt"));

  facts.executable.clear();
  reports.byPath.clear();
  (void)selfcheck::Run(true, "", {.facts = &facts, .write = reports.writer(), .get = tlsAnswer()});
  ASSERT_EQ(reports.byPath.size(), 1u);
  EXPECT_EQ(reports.byPath.begin()->first, "selfcheck-report.txt");
}

// A writer error never changes the exit code: a passing check still returns 0 and a failing one
// still returns 1.
TEST(Run, KeepsTheExitCodeWhenTheReportCannotBeWritten) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a failing check" : "a passing check");
    ScriptedFacts facts;
    // 6.0.6000 is below 6.1, so the version line fails.
    if (failing) facts.version = WindowsVersion(6, 0, 6000);
    KeptReports reports;
    reports.result = contracts::Error("open /reports/r.txt: access denied");
    EXPECT_EQ(selfcheck::Run(true, "/reports/r.txt", {.facts = &facts, .write = reports.writer(), .get = tlsAnswer()}),
              failing ? 1 : 0);
  }
}

// Leaving write out of the struct uses the platform's own file writer. The report must use LF
// alone, with no CR.
TEST(Run, WritesTheReportFileThroughThePlatformByDefault) {
  talvex::test::TempFolder folder("selfcheck");
  ScriptedFacts facts;
  facts.executable = folder.File("TALVEX.exe");
  EXPECT_EQ(selfcheck::Run(true, "", {.facts = &facts, .get = tlsAnswer()}), 0);
  const std::string report = talvex::test::ReadFile(folder.File("selfcheck-report.txt"));
  EXPECT_TRUE(report.starts_with("TALVEX 3.3.0-win7 Win7 语义自检\n时间: ")) << report;
  // kOwnArchitecture is chosen from the test binary's own pointer size, so this line passes in
  // both 32- and 64-bit builds.
  EXPECT_NE(report.find("\n[PASS] 进程架构: " + kOwnArchitecture + "\n"), std::string::npos) << report;
  EXPECT_EQ(report.find('\r'), std::string::npos);
}

// Run must keep its verdict when the default writer cannot create the file in a missing folder. It
// must also keep it when the report's name is already a symlink, which the writer must not follow:
// the link stays and its target keeps its content.
TEST(Run, KeepsTheVerdictWhenTheDefaultWriterCannotOrMustNotWrite) {
  enum class Layout { kMissingFolder, kReportIsALink };
  struct Case {
    const char* name;
    Layout layout;
    bool failing;
  };
  const Case cases[] = {
      {"a folder that does not exist, passing", Layout::kMissingFolder, false},
      {"a folder that does not exist, failing", Layout::kMissingFolder, true},
      // Someone planted the report's name as a link to a file of their choosing.
      {"the report a link, passing", Layout::kReportIsALink, false},
      {"the report a link, failing", Layout::kReportIsALink, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talvex::test::TempFolder folder("selfcheck");
    ScriptedFacts facts;
    if (c.failing) facts.version = WindowsVersion(6, 0, 6000);
    std::string report;
    if (c.layout == Layout::kMissingFolder) {
      facts.executable = folder.File("missing/TALVEX.exe");
      report = folder.File("missing/selfcheck-report.txt");
    } else {
      facts.executable = folder.File("TALVEX.exe");
      report = folder.File("selfcheck-report.txt");
      talvex::test::WriteFile(folder.File("target.txt"), "someone else's file");
      std::error_code linked;
      // The error_code overload makes a failed creation report instead of throw, so a system
      // without symlink rights skips the test rather than failing it.
      std::filesystem::create_symlink(folder.path() / "target.txt", folder.path() / "selfcheck-report.txt", linked);
      if (linked) {
        // GTEST_SKIP returns from the test body, so the remaining cases do not run either.
        GTEST_SKIP() << "this system cannot make a file symlink here: " << linked.message();
      }
    }
    EXPECT_EQ(selfcheck::Run(true, "", {.facts = &facts, .get = tlsAnswer()}), c.failing ? 1 : 0);
    if (c.layout == Layout::kMissingFolder) {
      // Nothing is created there, not even the missing folder.
      EXPECT_FALSE(talvex::test::Exists(report));
    } else {
      // The link itself must still be in place after Run.
      EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "selfcheck-report.txt"));
      EXPECT_EQ(talvex::test::ReadFile(folder.File("target.txt")), "someone else's file");
    }
  }
}

}  // namespace
}  // namespace talvex::selfcheck
