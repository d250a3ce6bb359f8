// The table view under Wine: the time spent in our own code (the row model and the list's display-info
// and custom-draw handling) during one full paint of a 5,000-row × 11-column table, and the wall time
// of a reset of those rows with the paint after it. Wine's comctl32 and GDI, not Windows'.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/detail/table_clock.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace {

using talvex::uikit::CellColours;
using talvex::uikit::Colour;
using talvex::uikit::TableColumn;
using Clock = std::chrono::steady_clock;

// The table is 5,000 rows by 11 columns, matching the column list built in main.
constexpr int kRows = 5000;
constexpr int kColumns = 11;
// These are the counts of timed full paints and of timed resets each followed by a paint.
constexpr int kPaints = 41;
constexpr int kResets = 21;

// Texts made once, as a page's model holds its rows; the cells are looked up, not formatted.
class NodeRows : public talvex::uikit::RowModel {
 public:
  // The cells are stored row-major, 11 per row in column order. Every third row, counting from row
  // 0, starts unchecked.
  NodeRows() {
    cells_.reserve(static_cast<std::size_t>(kRows) * kColumns);
    for (int row = 0; row < kRows; ++row) {
      const std::string id = std::to_string(row + 1);
      // Row 0 gives ID "1", address "node-1.example.net:1080" and latency "40 ms". Row 1000 gives
      // address port 1080 again and latency "140 ms".
      for (const std::string& cell :
           {std::string(), id, "node-" + id + ".example.net:" + std::to_string(1080 + row % 1000), std::string("user"),
            std::string("••••••"), std::string("香港"), std::to_string(40 + row % 300) + " ms", std::string("正常"),
            std::to_string(row % 64), std::string("0011…4455"), std::string("2027-01-15")}) {
        cells_.push_back(cell);
      }
      checks_.push_back(row % 3 != 0);
    }
  }

  int rowCount() const override { return kRows; }
  // An out-of-range row or column yields an empty string. Otherwise the index is row * 11 +
  // column, so row 2, column 3 reads cells_[25].
  std::string text(int row, int column) const override {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return {};
    return cells_[static_cast<std::size_t>(row) * kColumns + column];
  }
  bool checked(int row) const override { return checks_[row]; }
  void setChecked(int row, bool checked) override { checks_[row] = checked; }
  // Unchecked rows get grey text in every column. Of the checked rows, those with row % 11 == 0
  // get red text in column 10. Row 33 is unchecked, so it stays grey. Row 22 is checked and
  // divisible by 11, so its last cell is red.
  CellColours colours(int row, int column) const override {
    if (!checks_[row]) return {Colour{150, 158, 170}, std::nullopt};
    if (column == 10 && row % 11 == 0) return {Colour{217, 48, 37}, std::nullopt};
    return {};
  }
  // The key is the row's ID text, taken from column 1.
  std::string key(int row) const override { return cells_[static_cast<std::size_t>(row) * kColumns + 1]; }

 private:
  std::vector<std::string> cells_;
  std::vector<bool> checks_;
};

// Time from the list's notifications reaching the table's window to their answers: ours, with
// Wine's dispatch to our widget (window properties are server calls there).
Clock::duration gDispatched{};

// Only WM_NOTIFY is timed; every other message passes straight through. The time of each
// notification is added to gDispatched, which main clears before each paint.
LRESULT CALLBACK TimeNotifications(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                                   DWORD_PTR /*data*/) {
  if (message != WM_NOTIFY) return DefSubclassProc(window, message, wParam, lParam);
  const Clock::time_point start = Clock::now();
  const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
  gDispatched += Clock::now() - start;
  return result;
}

double Microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

}  // namespace

int main() {
  using namespace talvex::uikit;
  Application application({"TALVEX Bench", "UikitTableBench"});
  NodeRows rows;
  Window window;
  window.setLayout(BoxLayout(Orientation::Vertical));
  const std::vector<TableColumn> columns{{"", 34},     {"ID", 48},  {"节点地址", 172},   {"账号", 100},
                                         {"密码", 100}, {"地区", 90}, {"延迟", 78},        {"状态", 84},
                                         {"模拟器编号", 88}, {"MAC 地址", 100}, {"到期时间", 96}};
  auto& table = window.add<TableView>(rows, columns, TableOptions{true, 40, 44});
  table.setStretch(1);
  table.setAlternateRowColour(Colour{248, 250, 253});
  // The DPI is read before the bounds are set, so the 1100 × 900 size is scaled for it.
  const int dpi = window.dpi();
  window.setBounds({0, 0, ScaleForDpi(1100, dpi), ScaleForDpi(900, dpi)});
  window.setVisible(true);
  // The subclass goes on the table's own window, where the list's notifications arrive.
  SetWindowSubclass(table.handle(), TimeNotifications, 1, 0);
  HWND list = table.listView();
  // An untimed first paint comes before the loop, so every timed paint is a repaint.
  UpdateWindow(list);

  // The clock's counters are cleared before each paint and read after it. The clock is switched
  // off before the reset loop.
  talvex::uikit::detail::TableClock& clock = talvex::uikit::detail::ThreadTableClock();
  clock.enabled = true;
  std::vector<double> perPaint;
  std::vector<double> dispatched;
  std::vector<double> notifications;
  std::vector<double> paints;
  for (int i = 0; i < kPaints; ++i) {
    gDispatched = {};
    clock.inside = {};
    clock.notifications = 0;
    const Clock::time_point start = Clock::now();
    // The whole list is invalidated with erase, and UpdateWindow paints it before returning, so
    // the interval covers one full paint.
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    paints.push_back(Microseconds(Clock::now() - start));
    perPaint.push_back(Microseconds(clock.inside));
    dispatched.push_back(Microseconds(gDispatched));
    notifications.push_back(static_cast<double>(clock.notifications));
  }
  clock.enabled = false;
  std::vector<double> resets;
  std::vector<double> resetsAlone;
  for (int i = 0; i < kResets; ++i) {
    const Clock::time_point start = Clock::now();
    // The reset alone is stamped before the paint that follows it. Both figures are converted from
    // microseconds to milliseconds.
    table.reset();
    const Clock::time_point reset = Clock::now();
    UpdateWindow(list);
    resets.push_back(Microseconds(Clock::now() - start) / 1000.0);
    resetsAlone.push_back(Microseconds(reset - start) / 1000.0);
  }
  // The rows per page is the number of rows one paint draws, which is printed for the reader of
  // the figures.
  const int shown = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  RemoveWindowSubclass(table.handle(), TimeNotifications, 1);
  std::printf("# %d rows shown of %d, %d columns, %d DPI\n", shown, kRows, kColumns, dpi);
  std::printf("# per paint (medians): %.0f notifications, %.0f us with Wine's dispatch, %.0f us in all\n",
              talvex::bench::Median(notifications), talvex::bench::Median(dispatched), talvex::bench::Median(paints));
  std::printf("BENCH table_model_per_paint_us %.1f us\n", talvex::bench::Median(perPaint));
  std::printf("# reset without its paint: %.1f ms (median)\n", talvex::bench::Median(resetsAlone));
  std::printf("BENCH table_reset_paint_5000_ms %.1f ms\n", talvex::bench::Median(resets));
  return 0;
}
