// The nodes page under Wine: from a click on "导入已复制节点" with 10,000 node lines on the clipboard
// to the page's rows painted, through the real import dialog (its start clicked as soon as it runs),
// the state's save in a temporary folder and the table's reset. Wine's comctl32 and GDI, not
// Windows'.
//   BENCH nodes_import_10k_gui_ms   the median of 5
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.hpp"
#include "gui_pump.hpp"
#include "support/temp_folder.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/dialogs/win/import_dialog.hpp"
#include "ui/nodes/win/nodes_page.hpp"
#include "ui/state/app_state.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/clipboard.hpp"
#include "uikit/win/push_button.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string pastedLines(int round) {
  std::string text;
  for (int i = 1; i <= 10'000; ++i) {
    text += "127.0.0.2|" + std::to_string(1 + round) + "|r" + std::to_string(round) + "u" + std::to_string(i) + "|pw\r\n";
  }
  return text;
}

}  // namespace

int main() {
  talvex::uikit::Application application({"TALVEX Bench", "NodesGui"}, {talvex::ui::paintWidgetStartup()});
  talvex::test::TempFolder folder("nodes-gui-bench");
  talvex::ui::AppStateOptions options;
  options.statePath = folder.File("state.json");
  options.storeOptions.log = nullptr;
  options.storeOptions.migrateLegacy = nullptr;
  options.storeOptions.protect = [](std::string_view password) -> talvex::contracts::Result<std::string> {
    return "enc:" + std::string(password);
  };
  options.storeOptions.unprotect = [](std::string_view text) -> talvex::contracts::Result<std::string> {
    return std::string(text.substr(std::min<std::size_t>(4, text.size())));
  };
  auto opened = talvex::ui::AppState::New(std::move(options));
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().message().c_str());
    return 1;
  }
  std::unique_ptr<talvex::ui::AppState> state = std::move(*opened);

  // Declared first, so it goes after the window and its table, which show its rows until then.
  std::unique_ptr<talvex::ui::Page> page;
  talvex::uikit::Window window;
  window.setBounds({0, 0, talvex::uikit::ScaleForDpi(1200, window.dpi()), talvex::uikit::ScaleForDpi(760, window.dpi())});
  window.setLayout(talvex::uikit::BoxLayout(talvex::uikit::Orientation::Horizontal));
  page = talvex::ui::newNodesPage(window, window, *state);
  page->window()->setStretch(1);
  window.setVisible(true);
  window.layoutChildren();
  talvex::bench::PumpMessages();
  const std::optional<talvex::ui::nodesPageParts> parts = talvex::ui::NodesPagePartsForTest(*page);
  if (!parts || parts->table == nullptr || parts->button("导入已复制节点") == nullptr) return 1;

  talvex::ui::SetImportDialogObserverForTest([&window](const talvex::ui::importDialogParts& dialog) {
    talvex::uikit::PushButton* start = dialog.start;
    // Inside the dialog's loop, once it runs.
    window.queue().post([start] { SendMessageW(start->handle(), BM_CLICK, 0, 0); });
  });
  std::vector<double> rounds;
  for (int round = 0; round < 5; ++round) {
    state->CancelJob();
    if (!talvex::uikit::Clipboard::SetText(window, pastedLines(round))) {
      std::fprintf(stderr, "the clipboard could not be opened\n");
      return 1;
    }
    const int before = parts->table->model().rowCount();
    const auto start = Clock::now();
    talvex::ui::testing::ClickPaintWidget(parts->button("导入已复制节点")->handle());
    UpdateWindow(parts->table->listView());
    rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (parts->table->model().rowCount() != before + 10'000) {
      std::fprintf(stderr, "round %d: %d rows\n", round, parts->table->model().rowCount());
      return 1;
    }
    talvex::bench::PumpMessages();
  }
  talvex::ui::SetImportDialogObserverForTest({});
  std::printf("BENCH nodes_import_10k_gui_ms %.0f ms\n", talvex::bench::Median(rounds));
  state->CancelJob();
  return 0;
}
