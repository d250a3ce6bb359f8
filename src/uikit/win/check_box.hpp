// CheckBox: the system's two-state check box, sized to its text. The toggle handler gets the new state
// after each change by the user; setChecked does not call it.
#pragma once

#include <functional>
#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class CheckBox : public Widget {
 public:
  // Throws contracts::Error.
  CheckBox(Composite& parent, std::string_view text);

  bool checked() const;
  void setChecked(bool checked);
  void setToggleHandler(std::function<void(bool)> handler) { toggled_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  void handleCommand(unsigned code) override;
  void contentChanged() override { requestLayout(); }

 private:
  std::function<void(bool)> toggled_;
};

}  // namespace talvex::uikit
