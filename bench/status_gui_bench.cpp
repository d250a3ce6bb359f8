// The status page's tick with its repaint under Wine: the refresh of 1,800 assignments (60
// emulators with 29 children each, every row's traffic changed, the flattened form: every row
// shown) over 5,000 shared nodes, the table's reset and the list's paint, in the page's table set-up
// (header 44, rows 40, alternate rows, the page's font) in a window of the program's default size.
//   BENCH status_tick_paint_ms  the median of 41 ticks. Wine's comctl32 and GDI, not Windows'.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "busy_status.hpp"
#include "gui_pump.hpp"
#include "ui/pages/win/table_style.hpp"
#include "ui/status/status_model.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using talvex::contracts::AssignmentSnapshot;

constexpr int kTicks = 41;

}  // namespace

int main() {
  using namespace talvex;
  uikit::Application application({"TALVEX Bench", "StatusTickBench"});
  engine::Snapshot snapshot = bench::BusyStatusSnapshot();
  const ui::NodeList nodes = bench::BusyStatusNodes();
  contracts::ProfileSettings settings;
  settings.SubprocessIndependentIP = true;
  ui::StatusSource source;
  source.snapshot = [&snapshot] { return std::optional<engine::Snapshot>(snapshot); };
  source.nodes = [&nodes] { return nodes; };
  source.settings = [&settings] { return settings; };
  ui::StatusModel model(source, ui::StatusCrashContext{});

  uikit::Window window;
  window.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
  std::vector<uikit::TableColumn> columns;
  for (const ui::StatusColumn& column : ui::kStatusColumns) columns.push_back({std::string(column.title), column.width});
  auto& table = window.add<uikit::TableView>(model, columns, uikit::TableOptions{false, 40, 44});
  table.setStretch(1);
  table.setFont({"Microsoft YaHei", 10, false});
  ui::applyTableStyle(&table);
  const int dpi = window.dpi();
  window.setBounds({0, 0, uikit::ScaleForDpi(1100, dpi), uikit::ScaleForDpi(720, dpi)});
  window.setVisible(true);
  model.refresh();
  table.reset();
  bench::PumpMessages();
  HWND listView = table.listView();
  UpdateWindow(listView);

  std::vector<double> ticks;
  for (int i = 0; i < kTicks; ++i) {
    for (AssignmentSnapshot& a : snapshot.assignments) a.BytesReceived += 1;
    const Clock::time_point start = Clock::now();
    const std::optional<ui::StatusUpdate> update = model.refresh();
    if (update && update->rowsReset) table.reset();
    UpdateWindow(listView);
    ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    bench::PumpMessages();
  }
  std::printf("BENCH status_tick_paint_ms %.1f ms\n", bench::Median(ticks));
  return 0;
}
