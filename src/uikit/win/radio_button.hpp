// RadioButton: the system's radio button, sized to its text. Radio buttons that are siblings form
// one group, from a button marked as a group's start up to the next such one: checking one by the
// user unchecks the others. The click handler runs after each click by the user (mouse, keyboard or
// BM_CLICK); setChecked does not call it.
#pragma once

#include <functional>
#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class RadioButton : public Widget {
 public:
  // Throws contracts::Error.
  RadioButton(Composite& parent, std::string_view text);

  bool checked() const;
  void setChecked(bool checked);
  // Starts a new group at this button (WS_GROUP); off by default, so siblings share one group.
  void setGroupStart(bool start);
  bool groupStart() const;
  void setClickHandler(std::function<void()> handler) { clicked_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  void handleCommand(unsigned code) override;
  void contentChanged() override { requestLayout(); }

 private:
  std::function<void()> clicked_;
};

}  // namespace talvex::uikit
