/*
 * Checks ResolveProcessTargets, which turns dropped paths into process targets. Each input yields
 * a source path, a target path and a process name, or an error text saying why no name was found.
 * Inputs are trimmed and unquoted, file URLs become Windows paths, shortcuts are followed once
 * through an injected resolver, and existing folders are refused. A fixture checks the folder rule
 * against a real temporary folder.
 */
#include "core/process_target.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace talvex::core {
namespace {

// Resolves one path and expects exactly one target. at() throws rather than reading past an empty
// result.
ProcessTarget resolveOne(const std::string& path, const ShortcutResolver& resolver = {}) {
  std::vector<std::string> paths = {path};
  std::vector<ProcessTarget> targets = ResolveProcessTargets(paths, resolver);
  EXPECT_EQ(targets.size(), 1u);
  return targets.at(0);
}

// The four values of want fill SourcePath, TargetPath, ProcessName and Error in that order.
struct TargetCase {
  const char* label;
  std::string dropped;
  ProcessTarget want;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.label; }

class ResolveProcessTargetsFiles : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ResolveProcessTargetsFiles, GivesTheProcessNameOrTheReason) {
  const TargetCase& c = GetParam();
  ProcessTarget got = resolveOne(c.dropped);
  EXPECT_EQ(got.SourcePath, c.want.SourcePath) << c.label;
  EXPECT_EQ(got.TargetPath, c.want.TargetPath) << c.label;
  EXPECT_EQ(got.ProcessName, c.want.ProcessName) << c.label;
  EXPECT_EQ(got.Error, c.want.Error) << c.label;
}

// Source and target agree when no shortcut is involved. A name without an extension gains .exe,
// while other extensions are refused with the paths kept, and only the last dot of the file name
// counts. A missing file is still accepted, but a drive root yields no name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveProcessTargetsFiles,
    ::testing::Values(
        TargetCase{"quoted exe keeps its case", "\"C:\\Games\\x.EXE\"",
                   {"C:\\Games\\x.EXE", "C:\\Games\\x.EXE", "x.EXE", ""}},
        TargetCase{"file URL with three slashes", "file:///C:/Games/run.exe",
                   {"C:\\Games\\run.exe", "C:\\Games\\run.exe", "run.exe", ""}},
        TargetCase{"file URL with two slashes", "file://server/share/app.exe",
                   {"\\\\server\\share\\app.exe", "\\\\server\\share\\app.exe", "app.exe", ""}},
        TargetCase{"no extension", "D:\\Tools\\game", {"D:\\Tools\\game", "D:\\Tools\\game", "game.exe", ""}},
        TargetCase{"dot only in a folder name", "D:\\v1.2\\game", {"D:\\v1.2\\game", "D:\\v1.2\\game", "game.exe", ""}},
        TargetCase{"missing file is fine", "Z:\\nowhere\\Emu.Exe", {"Z:\\nowhere\\Emu.Exe", "Z:\\nowhere\\Emu.Exe", "Emu.Exe", ""}},
        TargetCase{"empty", "  \"\"  ", {"", "", "", "文件路径为空。"}},
        TargetCase{"text file", "C:\\notes.txt",
                   {"C:\\notes.txt", "C:\\notes.txt", "", "不是可执行文件（notes.txt），请拖入 .exe 程序或其快捷方式。"}},
        TargetCase{"last extension counts", "C:\\a.exe.bak",
                   {"C:\\a.exe.bak", "C:\\a.exe.bak", "", "不是可执行文件（a.exe.bak），请拖入 .exe 程序或其快捷方式。"}},
        // A drive letter no test machine maps, so the root is not an existing folder.
        TargetCase{"drive root", "Q:\\", {"Q:\\", "Q:\\", "", "无法从路径中识别进程名。"}},
        TargetCase{"bare drive", "Q:", {"Q:", "Q:", "", "无法从路径中识别进程名。"}},
        TargetCase{"shortcut without resolver", "C:\\Desktop\\Game.LNK",
                   {"C:\\Desktop\\Game.LNK", "", "", "当前环境无法解析快捷方式，请直接拖入程序本体。"}}));

// The source is single-quoted and padded, yet the resolver must be asked once, with the cleaned
// path. Its answer is trimmed and unquoted, and its error is passed on after a prefix. A target
// that is itself a shortcut, whatever the extension's case, is refused without a second lookup. A
// document keeps its target path but gets no name.
TEST(ResolveProcessTargets, FollowsOneLevelOfShortcut) {
  struct {
    const char* label;
    contracts::Result<std::string> resolved;
    ProcessTarget want;
  } cases[] = {
      {"target", std::string("  \"C:\\Apps\\Real.exe\" "), {"C:\\s.lnk", "C:\\Apps\\Real.exe", "Real.exe", ""}},
      {"resolver error", contracts::Error("COM 初始化失败"), {"C:\\s.lnk", "", "", "解析快捷方式失败：COM 初始化失败"}},
      {"empty target", std::string(" "), {"C:\\s.lnk", "", "", "快捷方式没有指向任何文件。"}},
      {"shortcut to shortcut", std::string("C:\\other.Lnk"),
       {"C:\\s.lnk", "", "", "快捷方式指向的仍是快捷方式，请直接拖入程序本体。"}},
      {"shortcut to a document", std::string("C:\\readme.md"),
       {"C:\\s.lnk", "C:\\readme.md", "", "不是可执行文件（readme.md），请拖入 .exe 程序或其快捷方式。"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    ShortcutResolver resolver = [&](std::string_view path) {
      asked.emplace_back(path);
      return c.resolved;
    };
    ProcessTarget got = resolveOne(" 'C:\\s.lnk' ", resolver);
    EXPECT_EQ(asked, std::vector<std::string>{"C:\\s.lnk"}) << c.label;
    EXPECT_EQ(got.SourcePath, c.want.SourcePath) << c.label;
    EXPECT_EQ(got.TargetPath, c.want.TargetPath) << c.label;
    EXPECT_EQ(got.ProcessName, c.want.ProcessName) << c.label;
    EXPECT_EQ(got.Error, c.want.Error) << c.label;
  }
}

class ResolveProcessTargetsFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-ASCII name checks that the path reaches the file system as UTF-8; the test's name and
    // the clock keep parallel runs apart.
    std::string unique = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    folder_ = std::filesystem::temp_directory_path() /
              std::filesystem::path(u8"talvex-拖入-" + std::u8string(unique.begin(), unique.end()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Copies the UTF-8 bytes into a plain string, the form the inputs and expected values use.
  std::string folderText() const {
    std::u8string text = folder_.u8string();
    return std::string(text.begin(), text.end());
  }

  std::filesystem::path folder_;
};

// A real folder, even when quoted, is refused, and its unquoted path is reported as the target.
TEST_F(ResolveProcessTargetsFolders, RejectsAFolder) {
  ProcessTarget got = resolveOne("\"" + folderText() + "\"");
  EXPECT_EQ(got.TargetPath, folderText());
  EXPECT_EQ(got.ProcessName, "");
  EXPECT_EQ(got.Error, "拖入的是文件夹，请拖入程序本体或其快捷方式。");
}

// The folder check also applies to a shortcut's resolved target.
TEST_F(ResolveProcessTargetsFolders, RejectsAShortcutToAFolder) {
  ShortcutResolver resolver = [this](std::string_view) { return contracts::Result<std::string>(folderText()); };
  ProcessTarget got = resolveOne("C:\\Desktop\\Folder.lnk", resolver);
  EXPECT_EQ(got.TargetPath, folderText());
  EXPECT_EQ(got.Error, "拖入的是文件夹，请拖入程序本体或其快捷方式。");
}

// An empty entry fails alone without stopping the others, and the bare name b gains .exe.
TEST(ResolveProcessTargets, AnswersEveryPathInOrder) {
  std::vector<std::string> paths = {"a.exe", "", "b"};
  std::vector<ProcessTarget> targets = ResolveProcessTargets(paths, {});
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].ProcessName, "a.exe");
  EXPECT_EQ(targets[1].Error, "文件路径为空。");
  EXPECT_EQ(targets[2].ProcessName, "b.exe");
}

}  // namespace
}  // namespace talvex::core
