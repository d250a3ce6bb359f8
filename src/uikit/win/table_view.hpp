// TableView: rows of a RowModel in the system's report list view, in owner-data mode: the list keeps
// no texts and asks the model only for the rows it draws, so a model of any size costs what one
// screen of rows costs. Optional per-row check boxes toggle on a click on the box and on Space, and
// go to the model. reset() takes a new row list and keeps the selected row and the top row by their
// keys. Menu and activation events name the row under the pointer. The view's own window holds the
// list view (listView()), whose header (header()) the users may dress further. Window thread only;
// the model must outlive the view.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "uikit/colour.hpp"
#include "uikit/row_model.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

enum class ColumnAlignment { Left, Centre, Right };

struct TableColumn {
  std::string title;
  int width = 80;  // 96-DPI units
  ColumnAlignment alignment = ColumnAlignment::Left;
};

struct TableOptions {
  bool checkBoxes = false;
  // 96-DPI units; 0 leaves the system's.
  int rowHeight = 0;
  int headerHeight = 0;
};

// A right-button click (or the menu key) on the table: the row under the pointer (the current row
// for the keyboard), none over empty space; the point on the screen where a menu should open.
struct TableMenuEvent {
  std::optional<int> row;
  int screenX = 0;
  int screenY = 0;
};

class TableView : public Widget {
 public:
  // Throws contracts::Error.
  TableView(Composite& parent, RowModel& model, std::vector<TableColumn> columns, TableOptions options = {});
  ~TableView() override;

  RowModel& model() const { return model_; }

  // The model's rows changed: the list takes the new count and draws again. The row that was
  // selected stays selected when its key is still there (wherever it now lies), and so does the
  // top row; a selected row that is gone leaves no selection.
  void reset();
  // Draws one row again (after a change the model made itself).
  void updateRow(int row);

  // The selected row (the list selects one row at a time).
  std::optional<int> currentRow() const;
  // Selects `row`, scrolled into view; none clears the selection.
  void setCurrentRow(std::optional<int> row);
  // The first row shown.
  int topRow() const;

  // Every other row gets this background (rows 1, 3, 5, …); cell colours of the model go over it.
  void setAlternateRowColour(std::optional<Colour> colour);

  // The last column takes the width the others leave in the list's client area, now and after
  // every resize (not below its own width in units). Returns false, changing nothing, for a table
  // without columns or without its list.
  bool setLastColumnStretched(bool stretched);
  bool lastColumnStretched() const { return lastStretched_; }

  void setMenuHandler(std::function<void(const TableMenuEvent&)> handler) { menu_ = std::move(handler); }
  // A double click on a row, or Enter on the current row.
  void setActivationHandler(std::function<void(int row)> handler) { activated_ = std::move(handler); }
  // After the user changed the selection (not after setCurrentRow or reset).
  void setSelectionHandler(std::function<void(std::optional<int> row)> handler) { selected_ = std::move(handler); }

  // The system windows, for chrome drawn over them: the list view ("SysListView32") and its header.
  WindowHandle listView() const { return list_; }
  WindowHandle header() const;

  // The row at a point of the list view's client area, if any.
  std::optional<int> rowAt(int x, int y) const;

 protected:
  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleMessage(const Message& message) override;
  void refreshFonts() override;

 private:
  friend struct TableViewAccess;

  // The list view's own messages (subclassed); a value answers one, none passes it on.
  std::optional<std::intptr_t> handleListMessage(const Message& message);
  std::optional<std::intptr_t> handleHeaderMessage(const Message& message);
  std::optional<std::intptr_t> handleListNotify(const void* header);
  std::intptr_t customDraw(void* draw);
  void toggle(int row);
  // Whether a point of the list's client area lies on a row's check box.
  bool onCheckBox(int row, int x, int y) const;
  void selectionChanged();
  std::intptr_t passOn(const Message& message);
  // Columns, row height and header height at the current DPI.
  void applyMetrics();
  void rememberTop();
  void stretchLastColumn();
  void select(std::optional<int> row, bool scroll);
  void clearSelection();
  // A selection by the user's click or key: the selection handler hears of it once.
  void userSelect(std::optional<int> row, bool scroll);
  // The row a navigation key moves the selection to; none for other keys. The list's own way of
  // moving it is slow over many rows in Wine.
  std::optional<int> movedRow(unsigned key) const;

  RowModel& model_;
  std::vector<TableColumn> columns_;
  TableOptions options_;
  WindowHandle list_ = nullptr;
  WindowHandle header_ = nullptr;
  void* checkImages_ = nullptr;   // HIMAGELIST: the state images (clear, ticked)
  void* heightImages_ = nullptr;  // HIMAGELIST: 1-pixel-wide images that give the rows their height
  std::optional<Colour> alternate_;
  std::optional<std::string> selectedKey_;
  std::optional<std::string> topKey_;
  bool quiet_ = false;  // selection changes of our own, not the user's
  bool lastStretched_ = false;
  int metricsDpi_ = 0;
  std::function<void(const TableMenuEvent&)> menu_;
  std::function<void(int)> activated_;
  std::function<void(std::optional<int>)> selected_;
};

}  // namespace talvex::uikit
