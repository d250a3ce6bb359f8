// PushButton: the system's push button, sized to its text; the click handler runs on every click
// (mouse, keyboard or BM_CLICK).
#pragma once

#include <functional>
#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class PushButton : public Widget {
 public:
  // Throws contracts::Error.
  PushButton(Composite& parent, std::string_view text);

  void setClickHandler(std::function<void()> handler) { clicked_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  void handleCommand(unsigned code) override;
  void contentChanged() override { requestLayout(); }

 private:
  std::function<void()> clicked_;
};

}  // namespace talvex::uikit
