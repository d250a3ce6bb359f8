// RowModel: what a TableView shows, row by row. The table asks only for the rows it draws, so a
// model may hold any number of rows; it tells the table of a new row list with TableView::reset().
// Every call comes on the window thread; a call may throw, and the failure then ends the window
// thread's loop as any toolkit callback's does.
#pragma once

#include <optional>
#include <string>

#include "uikit/colour.hpp"

namespace talvex::uikit {

// A cell's colours; an empty one keeps the table's own.
struct CellColours {
  std::optional<Colour> text;
  std::optional<Colour> background;

  friend bool operator==(const CellColours&, const CellColours&) = default;
};

class RowModel {
 public:
  virtual ~RowModel() = default;

  virtual int rowCount() const = 0;
  // The cell's text in UTF-8; rows and columns outside the model give the empty text.
  virtual std::string text(int row, int column) const = 0;

  // The row's check box, for tables that show them.
  virtual bool checked(int /*row*/) const { return false; }
  // The user ticked or cleared the row's box; the table draws the row again from checked() after it.
  virtual void setChecked(int /*row*/, bool /*checked*/) {}

  virtual CellColours colours(int /*row*/, int /*column*/) const { return {}; }

  // What names the row across resets (a node's ID, a process ID): the table keeps the selected row
  // and the top row by it.
  virtual std::string key(int row) const = 0;
  // The row with that key now, if any. The base looks through every row; a model with an index of
  // its keys answers faster.
  virtual std::optional<int> find(const std::string& key) const {
    for (int row = 0, count = rowCount(); row < count; ++row) {
      if (this->key(row) == key) return row;
    }
    return std::nullopt;
  }
};

}  // namespace talvex::uikit
