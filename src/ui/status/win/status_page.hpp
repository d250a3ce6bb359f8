// The status page ("运行状态"): the four metric cards, the health line, the mode line and the list of
// proxied processes or online VMs, refreshed once a second from the engine's snapshot. Its context
// menu shows a process's window, folds or unfolds a parent's children and ends a process tree,
// always on the row taken when the menu opened. Windows builds only; window thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/status/status_menu.hpp"
#include "ui/status/status_model.hpp"
#include "ui/ui/page.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

class StatusPage : public Page {
 public:
  // `owner` (the main window) owns the toasts and the confirmation box; `state` outlives the page.
  // Throws contracts::Error when the page's composite cannot be made; a table that cannot be made
  // leaves the page without one.
  StatusPage(uikit::Composite& host, uikit::Window& owner, AppState& state);

  uikit::Composite* window() override { return page_; }
  void refresh() override;
  uikit::Size minimumSize() const override;

  // For tests: the list and its rows.
  uikit::TableView* table() const { return table_; }
  const StatusModel& model() const { return *model_; }
  uikit::Label* serviceValue() const { return serviceValue_; }
  uikit::Label* health() const { return health_; }

 private:
  void buildLayout(uikit::Composite& page, contracts::ProxyMode mode);
  void buildTable(uikit::Composite& page);
  void applyMetrics(const StatusMetrics& metrics);
  // The menu for the row under the pointer (none over empty space), and its entries' actions.
  void showContextMenu(const uikit::TableMenuEvent& event);
  void toggleRow(const std::optional<StatusRow>& row);
  void showRowWindowOf(const std::optional<StatusRow>& row);
  void closeRow(const std::optional<StatusRow>& row);

  uikit::Window& owner_;
  std::unique_ptr<StatusModel> model_;
  uikit::Composite* page_ = nullptr;
  uikit::TableView* table_ = nullptr;
  uikit::Label* serviceValue_ = nullptr;
  uikit::Label* nodesValue_ = nullptr;
  uikit::Label* processValue_ = nullptr;
  uikit::Label* trafficValue_ = nullptr;
  uikit::Label* health_ = nullptr;
  uikit::Label* empty_ = nullptr;  // the mode line
  const std::int32_t ownProcessId_;
};

std::unique_ptr<Page> newStatusPage(uikit::Composite& host, uikit::Window& owner, AppState& state);

}  // namespace talvex::ui
