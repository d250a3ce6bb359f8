/*
 * Formats each line of the paint trace file from values gathered elsewhere; every function returns
 * a string and writes nothing. The control tree walks the window tree only through the
 * ProbeTreeSource callbacks, so it needs no platform calls. The summary pair reads the tables'
 * rows before zeroing their counters, so each summary covers only the messages counted since the
 * previous one.
 */
#include "ui/paintprobe/probe_lines.hpp"

#include "contracts/format.hpp"

namespace talvex::ui {

namespace {

// Depth first: the window's own line, then each child's whole subtree at depth + 1 in the order
// `children` gives. Indentation is two blanks per level, so depth 1 gets 2 blanks and depth 3 gets
// 6. Recursion is as deep as the window tree.
void appendTree(std::string& text, std::uintptr_t window, int depth, const ProbeTreeSource& source) {
  const uikit::Rect rect = source.rect(window);
  text += contracts::Format("%s%s hwnd=%#08x rect=%d,%d,%d,%d\n", std::string(2 * static_cast<std::size_t>(depth), ' '),
                            source.name(window), window, rect.x, rect.y, rect.width, rect.height);
  for (const std::uintptr_t child : source.children(window)) appendTree(text, child, depth + 1, source);
}

}  // namespace

std::string probeSessionText(const ProbeLocalTime& time, std::int64_t pid) {
  const std::string stamp = contracts::Format("%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                                              time.hour, time.minute, time.second);
  return contracts::Format("\n===== session %s pid=%d =====\n", stamp, pid);
}

std::string probeLineText(std::int64_t line, std::int64_t unixTenthsMs, std::uintptr_t window, std::string_view name,
                          ProbeMessage message) {
  // Tenths of a millisecond divided by ten, e.g. 123456789 tenths prints as 12345678.9ms.
  const double milliseconds = static_cast<double>(unixTenthsMs) / 10.0;
  return contracts::Format("%7d %8.1fms hwnd=%#08x %-16s %s\n", line, milliseconds, window, name,
                           probeMessageName(message));
}

std::string probeMarkText(std::string_view text, std::int64_t unixMs) {
  return contracts::Format("===== %s (tick=%d) =====\n", text, unixMs);
}

std::string probeAttachText(std::uintptr_t mainWindow, int pages) {
  return contracts::Format("ATTACH main=%#x pages=%d", mainWindow, pages);
}

std::string probeSizesText(std::string_view label, const uikit::Rect& window, const uikit::Size& client,
                           std::span<const ProbePageSizes> pages) {
  std::string text = contracts::Format("--- SIZES %s window=%d,%d,%d,%d client=%dx%d\n", label, window.x, window.y,
                                       window.width, window.height, client.width, client.height);
  // One line per entry in span order; a page the caller left out of `pages` gets no line.
  for (const ProbePageSizes& page : pages) {
    text += contracts::Format("      PAGE%d bounds=%d,%d,%dx%d min=%dx%d ideal=%dx%d visible=%v\n", page.position,
                              page.bounds.x, page.bounds.y, page.bounds.width, page.bounds.height, page.minimum.width,
                              page.minimum.height, page.ideal.width, page.ideal.height, page.visible);
  }
  return text;
}

std::string probeTreeText(std::span<const std::uintptr_t> pages, const ProbeTreeSource& source) {
  std::string text = "--- CONTROL TREE\n";
  for (const std::uintptr_t page : pages) {
    // A zero handle stands for a missing page and adds nothing, not even an empty line.
    if (page != 0) appendTree(text, page, 1, source);
  }
  return text;
}

std::string probeSummaryText(std::string_view label, std::span<const ProbeRow> rows) {
  // Totals are summed over every row, and `windows` is the row count. For example, two rows with
  // paint 3 and 2 give windows=2 paint=5.
  ProbeStat total;
  for (const ProbeRow& row : rows) {
    total.size += row.st.size;
    total.paint += row.st.paint;
    total.erase += row.st.erase;
    total.show += row.st.show;
  }
  std::string text = contracts::Format("--- SUMMARY %s: windows=%d size=%d paint=%d erase=%d show=%d\n", label,
                                       rows.size(), total.size, total.paint, total.erase, total.show);
  for (const ProbeRow& row : rows) {
    text += contracts::Format("      %-20s size=%3d paint=%3d erase=%3d show=%2d\n", row.name, row.st.size,
                              row.st.paint, row.st.erase, row.st.show);
  }
  return text;
}

std::string takeProbeSummary(ProbeTables& tables, std::string_view label,
                             const std::function<std::string(std::uintptr_t)>& className) {
  // Rows are read before the reset, because the reset zeroes the counts they report. Reset keeps
  // names and stored procedures, so hooking is unaffected.
  const std::vector<ProbeRow> rows = tables.rows(className);
  std::string text = probeSummaryText(label, rows);
  tables.reset();
  return text;
}

}  // namespace talvex::ui
