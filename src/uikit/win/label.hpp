// Label: a static text, sized to its text (lines split at "\n"). Its background is its parent's.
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

 protected:
  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleControlColour(void* deviceContext) override;
  void contentChanged() override;

 private:
  std::optional<Colour> textColour_;
};

}  // namespace talvex::uikit
