// Label: a static text, sized to its text (lines split at "\n"), or narrower with an end ellipsis.
// Its background is its parent's.
#pragma once

#include <optional>
#include <string_view>

#include "uikit/colour.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class Label : public Widget {
 public:
  // Throws contracts::Error.
  Label(Composite& parent, std::string_view text);

  // The text's colour; the system's window text colour until set.
  void setTextColour(Colour colour);
  // A text longer than the space the layout gives ends in "…": the label may then get less width
  // than its text, so a long notice cannot push its row's other widgets off the window.
  void setEndEllipsis();

 protected:
  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleControlColour(void* deviceContext) override;
  void contentChanged() override;

 private:
  std::optional<Colour> textColour_;
  bool endEllipsis_ = false;
};

}  // namespace talvex::uikit
