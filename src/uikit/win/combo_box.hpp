// ComboBox: the system's drop-down list (no typing): a list of UTF-8 entries and the current one.
// The change handler runs after the user picks another entry; setCurrentIndex and setItems do not
// call it. Window thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class ComboBox : public Widget {
 public:
  // Throws contracts::Error.
  explicit ComboBox(Composite& parent);

  // Replaces the entries; none is current afterwards.
  void setItems(const std::vector<std::string>& items);
  void addItem(std::string_view item);
  int count() const;
  // The entry at `index`, or the empty text outside the list.
  std::string item(int index) const;
  // -1 when no entry is current.
  int currentIndex() const;
  // -1 (or any index outside the list) leaves no entry current.
  void setCurrentIndex(int index);
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  void handleCommand(unsigned code) override;

 private:
  std::function<void()> changed_;
};

}  // namespace talvex::uikit
