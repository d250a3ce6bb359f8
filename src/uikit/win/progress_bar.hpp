// ProgressBar: the system's progress bar ("msctls_progress32"), a position within a range. It takes
// the width its layout gives it and is 8 units high unless sized. Window thread only.
#pragma once

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class ProgressBar : public Widget {
 public:
  // Throws contracts::Error.
  explicit ProgressBar(Composite& parent);

  // The range (0 to 100 at first); the position is kept inside it.
  void setRange(int minimum, int maximum);
  void setPosition(int position);
  int position() const;

 protected:
  LayoutItem contentItem(int dpi) const override;
};

}  // namespace talvex::uikit
