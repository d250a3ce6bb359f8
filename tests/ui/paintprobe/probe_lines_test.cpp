/*
 * Checks the probe's text formatters against exact strings: the session header, a message line, a
 * mark and the attach text, a size block, a control tree and a summary. The formatters take plain
 * values, so these tests pin column widths, padding and what happens when a value outgrows its
 * column. The tree test walks fixed maps through the three callbacks of a ProbeTreeSource, so
 * order and indentation are checked without real windows.
 */
#include "ui/paintprobe/probe_lines.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace talvex::ui {
namespace {

TEST(ProbeSessionText, LocalTimeAndProcessId) {
  // Each date and time field is padded to two digits, so 9 prints as 09, and the header opens with
  // a blank line that sets a new session apart from earlier text.
  EXPECT_EQ(probeSessionText({2026, 3, 7, 9, 5, 1}, 4242), "\n===== session 2026-03-07 09:05:01 pid=4242 =====\n");
  EXPECT_EQ(probeSessionText({2026, 12, 16, 23, 59, 58}, 7), "\n===== session 2026-12-16 23:59:58 pid=7 =====\n");
}

TEST(ProbeLineText, NumbersTimesHandlesNamesAndMessages) {
  struct Case {
    std::int64_t line;
    std::int64_t tenths;
    std::uintptr_t window;
    const char* name;
    ProbeMessage message;
    const char* want;
  };
  // Time comes in tenths of a millisecond: 17'659'234'567'891 splits into 1765923456789 whole
  // milliseconds and the digit 1 after the point, and 5 gives 0.5ms. The number 12345678 overflows
  // the 7-wide line number column, and handles take at least 8 hex digits, so 0x123456789a keeps
  // all ten.
  const Case cases[] = {
      // The first line is 1; the time keeps its tenth of a millisecond.
      {1, 17'659'234'567'891, 0x1a2b4, "PAGE0", ProbeMessage::kSize,
       "      1 1765923456789.1ms hwnd=0x0001a2b4 PAGE0            WM_SIZE\n"},
      {2, 17'659'234'567'890, 0x1a2b4, "PAGE0", ProbeMessage::kPaint,
       "      2 1765923456789.0ms hwnd=0x0001a2b4 PAGE0            WM_PAINT\n"},
      // A name of 16 characters fills its column; one of 20 is not cut.
      {1234567, 5, 0xabcdef12, "SysListView32_16", ProbeMessage::kErase,
       "1234567      0.5ms hwnd=0xabcdef12 SysListView32_16 WM_ERASEBKGND\n"},
      {12345678, 5, 0x123456789a, "TALVEX_Composite_20c", ProbeMessage::kShow,
       "12345678      0.5ms hwnd=0x123456789a TALVEX_Composite_20c WM_SHOWWINDOW\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(probeLineText(c.line, c.tenths, c.window, c.name, c.message), c.want);
  }
}

TEST(ProbeMarkText, TextAndWholeMilliseconds) {
  EXPECT_EQ(probeMarkText("client-size changed {0 0} -> {1024 680}", 1765923456789),
            "===== client-size changed {0 0} -> {1024 680} (tick=1765923456789) =====\n");
  EXPECT_EQ(probeAttachText(0x2005e, 4), "ATTACH main=0x2005e pages=4");
}

TEST(ProbeSizesText, WindowClientAndOneLinePerPage) {
  const ProbePageSizes pages[] = {
      {0, {160, 0, 864, 680}, {640, 480}, {700, 520}, true},
      // A page whose layout offers no sizes, hidden.
      {2, {160, 0, 864, 680}, {0, 0}, {0, 0}, false},
  };
  // Page rows are named from their stored index, so index 2 prints as PAGE2 even though it is the
  // second row; bounds print as x,y then width x height.
  EXPECT_EQ(probeSizesText("ATTACH", {100, 50, 1040, 719}, {1024, 680}, pages),
            "--- SIZES ATTACH window=100,50,1040,719 client=1024x680\n"
            "      PAGE0 bounds=160,0,864x680 min=640x480 ideal=700x520 visible=true\n"
            "      PAGE2 bounds=160,0,864x680 min=0x0 ideal=0x0 visible=false\n");
  EXPECT_EQ(probeSizesText("END E 3->0", {-8, -8, 0, 0}, {0, 0}, {}),
            "--- SIZES END E 3->0 window=-8,-8,0,0 client=0x0\n");
}

TEST(ProbeTreeText, PagesDepthFirstIndentedByDepthWithoutTheMainWindow) {
  // main 1 holds the sidebar 2 and the host 3; the host holds pages 10 and 20; page 10 a box 11
  // with a button 12, then a label 13.
  const std::map<std::uintptr_t, std::vector<std::uintptr_t>> children = {
      {1, {2, 3}}, {3, {10, 20}}, {10, {11, 13}}, {11, {12}}};
  const std::map<std::uintptr_t, std::string> names = {{1, "TALVEX_Window"}, {2, "TALVEX_Composite"},
                                                       {3, "TALVEX_Composite"}, {10, "PAGE0"},
                                                       {11, "TALVEX_Composite"}, {12, "Button"},
                                                       {13, "Static"}, {20, "PAGE1"}};
  const ProbeTreeSource source{
      [&](std::uintptr_t window) {
        const auto found = children.find(window);
        return found == children.end() ? std::vector<std::uintptr_t>{} : found->second;
      },
      [&](std::uintptr_t window) { return names.at(window); },
      [](std::uintptr_t window) {
        // Each rectangle is derived from the handle, so 11 gives 11,12,110,220.
        const int n = static_cast<int>(window);
        return uikit::Rect{n, n + 1, 10 * n, 20 * n};
      },
  };
  // Page 1 is missing (0) and left out.
  const std::uintptr_t pages[] = {10, 0, 20};
  // Pages sit two blanks in and each depth adds two; the walk is depth first, the main window 1
  // and the sidebar 2 never appear, and the 0 entry yields no line.
  EXPECT_EQ(probeTreeText(pages, source),
            "--- CONTROL TREE\n"
            "  PAGE0 hwnd=0x0000000a rect=10,11,100,200\n"
            "    TALVEX_Composite hwnd=0x0000000b rect=11,12,110,220\n"
            "      Button hwnd=0x0000000c rect=12,13,120,240\n"
            "    Static hwnd=0x0000000d rect=13,14,130,260\n"
            "  PAGE1 hwnd=0x00000014 rect=20,21,200,400\n");
  EXPECT_EQ(probeTreeText({}, source), "--- CONTROL TREE\n");
}

TEST(ProbeSummaryText, TotalsOfTheListedRowsThenOneLinePerRow) {
  const ProbeRow rows[] = {
      {"TALVEX_Window", {3, 12, 9, 1}},
      {"PAGE1", {1, 2, 2, 1}},
      {"SysListView32_and_more", {0, 1000, 0, 0}},
  };
  // The header totals the rows: windows=3, size 3+1+0=4, paint 12+2+1000=1014, erase 9+2+0=11,
  // show 1+1+0=2. A name longer than its 20-wide column and a count longer than 3 digits widen the
  // row rather than being cut.
  EXPECT_EQ(probeSummaryText("END A 0->1", rows),
            "--- SUMMARY END A 0->1: windows=3 size=4 paint=1014 erase=11 show=2\n"
            "      TALVEX_Window        size=  3 paint= 12 erase=  9 show= 1\n"
            "      PAGE1                size=  1 paint=  2 erase=  2 show= 1\n"
            "      SysListView32_and_more size=  0 paint=1000 erase=  0 show= 0\n");
  EXPECT_EQ(probeSummaryText("END B 1->0", {}), "--- SUMMARY END B 1->0: windows=0 size=0 paint=0 erase=0 show=0\n");
}

}  // namespace
}  // namespace talvex::ui
