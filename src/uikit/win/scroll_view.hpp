// ScrollView: a viewport onto a content composite that may be larger than it. The content gets its
// layout's ideal size (at least the viewport's, and the viewport's width when horizontal scrolling is
// off); the scroll bars, the wheel and setPosition move it. Window thread only.
#pragma once

#include "uikit/win/composite.hpp"

namespace talvex::uikit {

class ScrollView : public Composite {
 public:
  // Both scroll bars allowed; each shows, disabled, when there is nothing to scroll. Throws contracts::Error.
  explicit ScrollView(Composite& parent);

  // The composite that holds what scrolls: give it a layout and children.
  Composite& content() { return *content_; }
  void setHorizontalScrolling(bool enabled);

  // The vertical position in pixels (0 at the top) and the largest it can be.
  int position() const;
  int maximumPosition() const;
  // Kept within 0 and maximumPosition().
  void setPosition(int pixels);

  void layoutChildren() override;

 protected:
  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleMessage(const Message& message) override;

 private:
  void scrollTo(int bar, int pixels);
  void placeContent();

  Composite* content_ = nullptr;
  bool horizontal_ = true;
};

}  // namespace talvex::uikit
