// The header check: a tri-state check box inside a table header, centred over the first column,
// that selects or clears every row. The box never changes its own state: a click reports the
// wanted flag to the owner, who sets the state again from the rows (setState). It lives as long
// as the table; destroying it unhooks the header. Window thread only.
#pragma once

#include <functional>
#include <memory>

#include "uikit/win/table_view.hpp"

namespace talvex::ui {

// The list view that shows the table's rows. The toolkit's table view holds one list view, so
// this is its listView(); null for no table.
uikit::WindowHandle normalListView(const uikit::TableView* table);

class headerCheck {
 public:
  headerCheck(uikit::TableView& table, uikit::WindowHandle lv, uikit::WindowHandle hdr, std::function<void(bool)> onChange);
  ~headerCheck();
  headerCheck(const headerCheck&) = delete;
  headerCheck& operator=(const headerCheck&) = delete;

  // Shows `state` (0 clear, 1 ticked, 2 mixed) when it differs from the shown one.
  void setState(int state);
  int state() const { return state_; }
  // Moves the box over the middle of column 0 when the column, the header or the DPI changed.
  void sync();

  uikit::TableView* table() const { return table_; }
  uikit::WindowHandle lv() const { return lv_; }
  uikit::WindowHandle hdr() const { return hdr_; }
  uikit::WindowHandle button() const { return button_; }

  // The header's messages, through its subclass: a value answers one, none passes it on.
  std::optional<std::intptr_t> headerMessage(unsigned id, std::uintptr_t wParam);

 private:
  friend std::unique_ptr<headerCheck> attachHeaderCheck(uikit::TableView* table, std::function<void(bool)> onChange);

  uikit::TableView* table_;
  uikit::WindowHandle lv_;
  uikit::WindowHandle hdr_;
  uikit::WindowHandle button_ = nullptr;
  bool hooked_ = false;
  int state_ = 0;
  std::function<void(bool)> onChange_;
  int lastX_ = -1;
  int lastY_ = -1;
  int lastW_ = -1;
  int lastH_ = -1;
};

// The box made in `table`'s header and the header hooked; none without a table, a list view, a
// header, or when the box cannot be made (the table then has no select-all).
std::unique_ptr<headerCheck> attachHeaderCheck(uikit::TableView* table, std::function<void(bool)> onChange);

}  // namespace talvex::ui
