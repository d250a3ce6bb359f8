// The nodes page ("节点管理"): the metric cards, the toolbar with its search and filter, the card
// of the running import or test job and the node table with its header check, bound to the
// NodesModel, which owns the rows and carries out every action through the application state.
// Window thread only; the state and the owner window outlive the page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/ui/page.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
class ComboBox;
class Edit;
class Label;
class ProgressBar;
class TableView;
}  // namespace talvex::uikit

namespace talvex::ui {

class UiButton;
class headerCheck;

// The page in `host`; throws contracts::Error when its composite cannot be made. A table that
// cannot be made leaves the page without one.
std::unique_ptr<Page> newNodesPage(uikit::Composite& host, uikit::Window& owner, AppState& state);

// The page's widgets, for tests; one that could not be made is null.
struct nodesPageParts {
  std::vector<std::pair<std::string, UiButton*>> buttons;  // the toolbar's, by their texts
  uikit::Edit* search = nullptr;
  uikit::ComboBox* filter = nullptr;
  uikit::TableView* table = nullptr;
  headerCheck* selectAll = nullptr;
  uikit::Label* totalValue = nullptr;
  uikit::Label* enabledValue = nullptr;
  uikit::Label* latencyValue = nullptr;
  uikit::Composite* jobBox = nullptr;
  uikit::Label* jobTitle = nullptr;
  uikit::Label* jobCount = nullptr;
  uikit::Label* jobMeta = nullptr;
  uikit::ProgressBar* jobBar = nullptr;
  UiButton* jobCancel = nullptr;

  UiButton* button(std::string_view text) const;
};
// The parts of a page newNodesPage made; none for another page.
std::optional<nodesPageParts> NodesPagePartsForTest(Page& page);

}  // namespace talvex::ui
