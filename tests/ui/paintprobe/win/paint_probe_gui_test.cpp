// The paint and page-switch traces in the real shell with its real pages (ShellHarness), under
// wine64 + Xvfb at 96 and 144 DPI, with the trace file in a temporary folder of the test's (TMP and
// TEMP point there): the attach blocks, the lines of a resize, the five scripted switches, the
// pass-through of clicks and selections, the refused hard link and the folders that cannot be
// written. A bare toolkit window stands in where the shell cannot: a page list with a missing page.
#include "ui/paintprobe/win/paint_probe.hpp"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/format.hpp"
#include "support/node_record.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "support/win/gui.hpp"
#include "ui/nodes/win/nodes_page.hpp"
#include "ui/shell/win/traces.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/theme/win/nav_item.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/table_view.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using talvex::test::ScopedEnvironment;
using talvex::test::TempFolder;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

constexpr int kNodesPage = 1;

std::string hex(const void* window) { return contracts::Format("%#08x", reinterpret_cast<std::uintptr_t>(window)); }

// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, std::string_view part) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Where `part` first occurs at or after `from`; npos when it does not.
std::size_t after(const std::string& text, std::string_view part, std::size_t from) {
  return from == std::string::npos ? std::string::npos : text.find(part, from);
}

// The marks, the block headers and the rows of the size blocks and summaries of a trace.
std::string blocksOf(const std::string& text) {
  std::string blocks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // Page and summary rows are indented by six blanks; message lines by fewer, then their number;
    // tree lines carry a rectangle.
    const bool blockLine = line.size() > 6 && line.starts_with("      ") && line[6] != ' ' &&
                           (line[6] < '0' || line[6] > '9') && line.find(" rect=") == std::string_view::npos;
    if (line.starts_with("=====") || line.starts_with("--- ") || blockLine) {
      blocks.append(line);
      blocks += '\n';
    }
    start = end + 1;
  }
  return blocks;
}

// An owner-drawn sidebar item takes the press and the release, not BM_CLICK.
void clickPaintWidget(HWND widget) {
  RECT client{};
  GetClientRect(widget, &client);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  SendMessageW(widget, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(widget, WM_LBUTTONUP, 0, at);
}

uikit::Size clientOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

std::string sizeText(uikit::Size size) { return contracts::Format("{%d %d}", size.width, size.height); }

class PaintTraceGui : public ::testing::Test {
 protected:
  void TearDown() override { resetPaintProbe(); }

  std::string tracePath() const { return traceFolder_.File(std::string(kPaintTraceFileName)); }
  std::string trace() const { return talvex::test::ReadFile(tracePath()); }

  // Runs `body` in the shell's loop, then closes the window whatever the body did. The trace is
  // then closed, as at the end of the program, so its held-back lines are in the file.
  void inShell(const std::function<void(Shell&)>& body) {
    const int code = harness_.run([&](Shell& shell) {
      body(shell);
      ShellHarness::closeConfirmed(shell);
    });
    EXPECT_EQ(code, 0);
    resetPaintProbe();
  }

  // Makes the main window 120 pixels wider and taller: the client size it had and has now.
  static std::pair<uikit::Size, uikit::Size> grow(Shell& shell) {
    HWND main = shell.mw->handle();
    const uikit::Size before = clientOf(main);
    RECT outer{};
    GetWindowRect(main, &outer);
    SetWindowPos(main, nullptr, 0, 0, outer.right - outer.left + 120, outer.bottom - outer.top + 120,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateWindow(main);
    PumpFor(100ms);
    return {before, clientOf(main)};
  }

  TempFolder traceFolder_{"paint"};
  ScopedEnvironment tmp_{"TMP", traceFolder_.Text()};
  ScopedEnvironment temp_{"TEMP", traceFolder_.Text()};
  ScopedEnvironment paint_{"TALVEX_PAINT_TRACE", ""};
  ScopedEnvironment switches_{"TALVEX_SWITCH_TRACE", ""};
  ShellHarness harness_;
};

TEST_F(PaintTraceGui, AttachWritesTheSessionTheTreeAndTheSizes) {
  ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
  HWND main = nullptr;
  std::vector<HWND> pages;
  inShell([&](Shell& shell) {
    main = shell.mw->handle();
    for (const auto& page : shell.pages) pages.push_back(page->window()->handle());
  });
  const std::string text = trace();
  SCOPED_TRACE(text.substr(0, 4000));
  ASSERT_EQ(pages.size(), 4U);
  const std::vector<std::string> sessions = linesWith(text, "===== session ");
  ASSERT_EQ(sessions.size(), 1U);
  EXPECT_TRUE(sessions[0].ends_with(contracts::Format(" pid=%d =====", GetCurrentProcessId()))) << sessions[0];
  EXPECT_TRUE(text.starts_with("\n===== session "));

  // In order: the attach mark, the tree with the four pages at depth 1, the size block.
  const std::string attachMark =
      contracts::Format("===== ATTACH main=%#x pages=4 (tick=", reinterpret_cast<std::uintptr_t>(main));
  const std::size_t attach = after(text, attachMark, 0);
  const std::size_t tree = after(text, "--- CONTROL TREE\n", attach);
  const std::size_t sizes = after(text, "--- SIZES ATTACH window=", tree);
  ASSERT_NE(sizes, std::string::npos);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::size_t at = text.find(contracts::Format("\n  PAGE%d hwnd=%s rect=", i, hex(pages[i])), tree);
    EXPECT_LT(at, sizes) << "PAGE" << i;
  }
  EXPECT_EQ(text.find(contracts::Format("hwnd=%s rect=", hex(main))), std::string::npos) << "the main window is listed";
  const std::string block = text.substr(sizes, text.find("=====", sizes) - sizes);
  EXPECT_EQ(linesWith(block, "      PAGE").size(), 4U) << block;
  EXPECT_EQ(linesWith(block, " visible=true").size(), 1U) << block;
  EXPECT_EQ(linesWith(block, " visible=false").size(), 3U) << block;
  EXPECT_NE(block.find("      PAGE0 bounds="), std::string::npos) << block;
}

TEST_F(PaintTraceGui, AResizeLogsTheMainWindowsMessagesAndTheClientSizeChange) {
  ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
  std::string mainName;
  HWND main = nullptr;
  std::pair<uikit::Size, uikit::Size> sizes;
  ProbeStat counted;
  inShell([&](Shell& shell) {
    main = shell.mw->handle();
    PumpFor(400ms);  // the start's repaints
    sizes = grow(shell);
    PumpUntil([&] { return trace().find("client-size changed") != std::string::npos; }, 3s);
    counted = probeCounters(main);
  });
  const std::string text = trace();
  SCOPED_TRACE(text.substr(0, 4000));
  const std::string self = contracts::Format("hwnd=%s %-16s ", hex(main), "TALVEX_Window");
  EXPECT_FALSE(linesWith(text, self + "WM_SIZE").empty());
  EXPECT_FALSE(linesWith(text, self + "WM_PAINT").empty());
  EXPECT_NE(sizes.first, sizes.second);
  EXPECT_NE(text.find("===== client-size changed " + sizeText(sizes.first) + " -> " + sizeText(sizes.second) +
                      " (tick="),
            std::string::npos);
  EXPECT_GT(counted.size, 0);
  EXPECT_GT(counted.paint, 0);
  // Message lines are numbered from 1.
  const std::vector<std::string> lines = linesWith(text, "ms hwnd=");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().substr(0, 8), "      1 ");
}

TEST_F(PaintTraceGui, AnEarlierSessionStaysAndTheNewOneIsAppended) {
  const std::string earlier =
      "\n===== session 2026-01-02 03:04:05 pid=1 =====\n      1 1.0ms hwnd=0x00000001 X  WM_SIZE\n";
  talvex::test::WriteFile(tracePath(), earlier);
  ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
  inShell([](Shell&) {});
  const std::string text = trace();
  EXPECT_TRUE(text.starts_with(earlier)) << text.substr(0, 400);
  const std::vector<std::string> sessions = linesWith(text, "===== session ");
  ASSERT_EQ(sessions.size(), 2U);
  EXPECT_TRUE(sessions[1].ends_with(contracts::Format(" pid=%d =====", GetCurrentProcessId())));
}

TEST_F(PaintTraceGui, TheMarkerRunsTheFiveSwitchesAndReportsEach) {
  // The marker alone turns on both traces.
  talvex::test::WriteFile(traceFolder_.File("talvex-trace.on"), "");
  std::vector<HWND> pages;
  int activeAtEnd = -1;
  bool statusVisible = false;
  inShell([&](Shell& shell) {
    for (const auto& page : shell.pages) pages.push_back(page->window()->handle());
    EXPECT_TRUE(PumpUntil([&] { return trace().find("--- SUMMARY END E 3->0") != std::string::npos; }, 10s));
    activeAtEnd = shell.active;
    statusVisible = IsWindowVisible(pages[0]) != FALSE;
  });
  const std::string text = trace();
  // Kept in the test's report: the start of the trace as this run wrote it, and its marks, size
  // blocks and summaries without the message lines and the tree between them.
  ::testing::Test::RecordProperty("trace_head", text.substr(0, 1500));
  ::testing::Test::RecordProperty("trace_blocks", blocksOf(text).substr(0, 12000));
  SCOPED_TRACE(text.substr(0, 6000));
  ASSERT_EQ(pages.size(), 4U);
  const std::string handles = contracts::Format("[%d %d %d %d]", reinterpret_cast<std::uintptr_t>(pages[0]),
                                                reinterpret_cast<std::uintptr_t>(pages[1]),
                                                reinterpret_cast<std::uintptr_t>(pages[2]),
                                                reinterpret_cast<std::uintptr_t>(pages[3]));
  struct Switch {
    const char* label;
    int activeBefore;
  };
  const Switch switches[] = {{"A 0->1", 0}, {"B 1->0", 1}, {"C 0->2", 0}, {"D 2->3", 2}, {"E 3->0", 3}};
  std::size_t at = after(text, "--- SIZES ATTACH", 0);
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.label);
    const std::string label(s.label);
    at = after(text, contracts::Format("===== BEGIN %s pageHWNDs=%s active=%d (tick=", label, handles, s.activeBefore),
               at);
    at = after(text, "--- SIZES BEGIN " + label + " window=", at);
    at = after(text, "===== SHOW-RETURN " + label + " (tick=", at);
    at = after(text, "--- SIZES END " + label + " window=", at);
    at = after(text, "--- SUMMARY END " + label + ": windows=", at);
    ASSERT_NE(at, std::string::npos);
  }
  // The switch shows a page: its summary counted what happened since its start.
  const std::size_t summaryA = text.find("--- SUMMARY END A 0->1: windows=");
  EXPECT_EQ(text.find("--- SUMMARY END A 0->1: windows=0 "), std::string::npos);
  EXPECT_NE(summaryA, std::string::npos);
  EXPECT_EQ(activeAtEnd, 0);
  EXPECT_TRUE(statusVisible);
}

struct PassThroughCase {
  const char* name;
  bool traced;
};

void PrintTo(const PassThroughCase& c, std::ostream* out) { *out << c.name; }

class PaintTracePassThrough : public PaintTraceGui, public ::testing::WithParamInterface<PassThroughCase> {};

TEST_P(PaintTracePassThrough, AClickAndATableSelectionBehaveTheSame) {
  std::vector<contracts::NodeRecord> nodes;
  for (int i = 1; i <= 5; ++i) {
    nodes.push_back(talvex::test::MakeNode({.id = std::to_string(i), .host = "127.0.0.1", .port = 9}));
  }
  harness_.seed(nodes, contracts::ProfileSettings{});
  ScopedEnvironment on("TALVEX_PAINT_TRACE", GetParam().traced ? "1" : "");
  int activeAfterClick = -1;
  bool nodesVisible = false;
  int selected = -2;
  ProbeStat listCounted;
  inShell([&](Shell& shell) {
    PumpFor(300ms);
    ASSERT_NE(shell.nav[kNodesPage], nullptr);
    clickPaintWidget(shell.nav[kNodesPage]->handle());
    PumpFor(300ms);
    activeAfterClick = shell.active;
    nodesVisible = IsWindowVisible(shell.pages[kNodesPage]->window()->handle()) != FALSE;
    const std::optional<nodesPageParts> parts = NodesPagePartsForTest(*shell.pages[kNodesPage]);
    ASSERT_TRUE(parts.has_value());
    HWND list = parts->table->listView();
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list) == 5; }));
    RECT cell{};
    ListView_GetSubItemRect(list, 2, 2, LVIR_BOUNDS, &cell);
    talvex::test::gui::ClickByMessage(list, {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
    PumpFor(200ms);
    selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    listCounted = probeCounters(list);
  });
  EXPECT_EQ(activeAfterClick, kNodesPage);
  EXPECT_TRUE(nodesVisible);
  EXPECT_EQ(selected, 2);
  if (GetParam().traced) {
    // The table was hooked and counted while it passed every message on.
    EXPECT_GT(listCounted.paint, 0);
    EXPECT_FALSE(linesWith(trace(), "SysListView32").empty());
  } else {
    EXPECT_EQ(listCounted, ProbeStat{});
    EXPECT_FALSE(talvex::test::Exists(tracePath()));
  }
}

INSTANTIATE_TEST_SUITE_P(Traces, PaintTracePassThrough,
                         ::testing::Values(PassThroughCase{"Off", false}, PassThroughCase{"On", true}),
                         [](const ::testing::TestParamInfo<PassThroughCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PaintTraceGui, AWindowMadeAfterTheAttachIsNotHooked) {
  ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
  HWND late = nullptr;
  LONG_PTR lateProcedure = 0;
  LONG_PTR procedureAfter = 0;
  ProbeStat lateCounted;
  ProbeStat hostCounted;
  inShell([&](Shell& shell) {
    late = CreateWindowExW(0, L"STATIC", L"late", WS_CHILD, 0, 0, 50, 20, shell.host->handle(), nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(late, nullptr);
    lateProcedure = GetWindowLongPtrW(late, GWLP_WNDPROC);
    ShowWindow(late, SW_SHOW);
    SetWindowPos(late, nullptr, 0, 0, 80, 30, SWP_NOMOVE | SWP_NOZORDER);
    UpdateWindow(late);
    grow(shell);
    procedureAfter = GetWindowLongPtrW(late, GWLP_WNDPROC);
    lateCounted = probeCounters(late);
    hostCounted = probeCounters(shell.host->handle());
    DestroyWindow(late);
  });
  EXPECT_EQ(procedureAfter, lateProcedure);
  EXPECT_EQ(lateCounted, ProbeStat{});
  EXPECT_GT(hostCounted.size, 0);
  EXPECT_TRUE(linesWith(trace(), "hwnd=" + hex(late)).empty());
}

TEST_F(PaintTraceGui, AHardLinkAtTheTracePathIsRefusedAndItsTargetKept) {
  TempFolder elsewhere{"paint-target"};
  const std::string target = elsewhere.File("precious.txt");
  talvex::test::WriteFile(target, "precious\n");
  // CreateHardLinkW function (winbase.h)
  if (!CreateHardLinkW(talvex::test::PathOf(tracePath()).c_str(), talvex::test::PathOf(target).c_str(), nullptr)) {
    GTEST_SKIP() << "no hard link could be made here (error " << GetLastError() << ")";
  }
  ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
  ProbeStat counted;
  inShell([&](Shell& shell) {
    grow(shell);
    counted = probeCounters(shell.mw->handle());
  });
  EXPECT_EQ(talvex::test::ReadFile(target), "precious\n");
  EXPECT_EQ(trace(), "precious\n");
  // Hooked and counted all the same.
  EXPECT_GT(counted.size, 0);
}

TEST_F(PaintTraceGui, AFolderThatCannotBeWrittenGetsNothingWhileTheHooksCount) {
  struct Case {
    const char* name;
    std::string folder;
    bool blockFile;  // a folder where the trace file would be
  };
  const Case cases[] = {
      {"missing folder", traceFolder_.File("missing"), false},
      {"folder at the file's name", traceFolder_.File("blocked"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.blockFile) std::filesystem::create_directories(talvex::test::PathOf(c.folder) / kPaintTraceFileName);
    ScopedEnvironment tmp("TMP", c.folder);
    ScopedEnvironment temp("TEMP", c.folder);
    ScopedEnvironment on("TALVEX_PAINT_TRACE", "1");
    ProbeStat counted;
    inShell([&](Shell& shell) {
      grow(shell);
      counted = probeCounters(shell.mw->handle());
    });
    EXPECT_GT(counted.size, 0);
    EXPECT_GT(counted.paint, 0);
    if (c.blockFile) {
      EXPECT_TRUE(std::filesystem::is_directory(talvex::test::PathOf(c.folder) / kPaintTraceFileName));
      EXPECT_TRUE(std::filesystem::is_empty(talvex::test::PathOf(c.folder) / kPaintTraceFileName));
    } else {
      EXPECT_FALSE(std::filesystem::exists(talvex::test::PathOf(c.folder)));
    }
  }
}

// A page of the bare window below: its composite, nothing to refresh.
class BarePage final : public Page {
 public:
  explicit BarePage(uikit::Composite& host) : composite_(host.add<uikit::Composite>()) {}
  uikit::Composite* window() override { return &composite_; }
  void refresh() override {}
  uikit::Size minimumSize() const override { return {}; }

 private:
  uikit::Composite& composite_;
};

TEST(PaintTraceMissingPage, IsLeftOutOfTheBlocksAndPrintsAsZero) {
  TempFolder folder{"paint-bare"};
  ScopedEnvironment tmp("TMP", folder.Text());
  ScopedEnvironment temp("TEMP", folder.Text());
  ScopedEnvironment paint("TALVEX_PAINT_TRACE", "1");
  ScopedEnvironment switches("TALVEX_SWITCH_TRACE", "1");
  std::vector<int> shown;
  {
    uikit::Application application({"TALVEX Tests", "PaintTraceBare"});
    uikit::Window mw;
    mw.setBounds({0, 0, 400, 300});
    std::vector<std::unique_ptr<Page>> pages;
    pages.push_back(std::make_unique<BarePage>(mw));
    pages.push_back(nullptr);  // the page that could not be built
    pages.push_back(std::make_unique<BarePage>(mw));
    pages.push_back(std::make_unique<BarePage>(mw));
    mw.setVisible(true);
    paintProbeAttach(mw, pages);
    int active = 0;
    startSwitchTrace(mw, SwitchHost{&pages, [&active] { return active; }, [&](int index) {
                                      shown.push_back(index);
                                      active = index;
                                    }});
    const std::string path = folder.File(std::string(kPaintTraceFileName));
    EXPECT_TRUE(PumpUntil([&] { return talvex::test::ReadFile(path).find("SUMMARY END A 0->1") != std::string::npos; },
                          5s));
    const std::string text = talvex::test::ReadFile(path);
    SCOPED_TRACE(text.substr(0, 3000));
    EXPECT_NE(text.find(contracts::Format("pageHWNDs=[%d 0 %d %d] active=0",
                                          reinterpret_cast<std::uintptr_t>(pages[0]->window()->handle()),
                                          reinterpret_cast<std::uintptr_t>(pages[2]->window()->handle()),
                                          reinterpret_cast<std::uintptr_t>(pages[3]->window()->handle()))),
              std::string::npos);
    const std::size_t sizes = text.find("--- SIZES ATTACH");
    ASSERT_NE(sizes, std::string::npos);
    const std::string block = text.substr(sizes, text.find("=====", sizes) - sizes);
    EXPECT_EQ(linesWith(block, "      PAGE").size(), 3U) << block;
    EXPECT_TRUE(linesWith(block, "PAGE1 ").empty()) << block;
    EXPECT_TRUE(linesWith(text.substr(0, sizes), "  PAGE1 hwnd=").empty());
    EXPECT_EQ(linesWith(text.substr(0, sizes), "  PAGE3 hwnd=").size(), 1U);
    mw.setQuitOnDestroy(false);
  }
  resetPaintProbe();
  // The first switch went to the missing page all the same; later ones may have started while the
  // test read the file (B begins 150 ms after A's end report).
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 1);
}

}  // namespace
}  // namespace talvex::ui
