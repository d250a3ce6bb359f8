// Every line of the paint trace's file: the session line, the message lines, the marks, the size
// block, the control tree and the counter summary. Sizes are pixels; handles are printed as "0x"
// and at least eight lower-case hexadecimal digits. Portable: win/paint_probe.cpp gathers what the
// lines say.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/paintprobe/probe_tables.hpp"
#include "uikit/geometry.hpp"

namespace talvex::ui {

// The local time of the session line.
struct ProbeLocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "\n===== session YYYY-MM-DD HH:MM:SS pid=<pid> =====\n"
std::string probeSessionText(const ProbeLocalTime& time, std::int64_t pid);

// One message line: the line number (from 1), the Unix time in tenths of milliseconds printed as
// milliseconds with one decimal, the handle, the name left-aligned in 16 columns (longer names are
// not cut) and the message's name.
std::string probeLineText(std::int64_t line, std::int64_t unixTenthsMs, std::uintptr_t window, std::string_view name,
                          ProbeMessage message);

// "===== <text> (tick=<Unix milliseconds>) =====\n"
std::string probeMarkText(std::string_view text, std::int64_t unixMs);

// "ATTACH main=0x… pages=<n>" (a mark's text)
std::string probeAttachText(std::uintptr_t mainWindow, int pages);

// One page of the size block; `minimum` and `ideal` are 0x0 when the page's layout offers none.
struct ProbePageSizes {
  int position = 0;
  uikit::Rect bounds;
  uikit::Size minimum;
  uikit::Size ideal;
  bool visible = false;
};

// "--- SIZES <label> window=x,y,w,h client=wxh" and a line per page.
std::string probeSizesText(std::string_view label, const uikit::Rect& window, const uikit::Size& client,
                           std::span<const ProbePageSizes> pages);

// What the control tree reads of the window tree.
struct ProbeTreeSource {
  std::function<std::vector<std::uintptr_t>(std::uintptr_t)> children;  // direct child windows, in order
  std::function<std::string(std::uintptr_t)> name;                       // the display name
  std::function<uikit::Rect(std::uintptr_t)> rect;                       // screen left, top, width, height
};

// "--- CONTROL TREE" and, for each page (0: missing, left out), the page at depth 1 and below it its
// descendants depth first, two blanks per level. The main window itself is not listed.
std::string probeTreeText(std::span<const std::uintptr_t> pages, const ProbeTreeSource& source);

// "--- SUMMARY <label>: windows=<rows> size=… paint=… erase=… show=…" with the totals of `rows`,
// then a line per row in the given order.
std::string probeSummaryText(std::string_view label, std::span<const ProbeRow> rows);

// The summary of everything counted since the last one: the tables' rows (probeSummaryText), then
// every counter back to zero.
std::string takeProbeSummary(ProbeTables& tables, std::string_view label,
                             const std::function<std::string(std::uintptr_t)>& className);

}  // namespace talvex::ui
