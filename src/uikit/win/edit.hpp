// Edit: the system's text field, one line or many. A multi-line edit takes text of any length (the
// system's 32,767-character limit would cut a long paste silently) and lines end in "\r\n". Texts go
// in and out as UTF-8; see Widget::setText for invalid UTF-8 and NULs.
#pragma once

#include <functional>
#include <string_view>

#include "uikit/win/widget.hpp"

namespace talvex::uikit {

enum class EditLines { Single, Multiple };

class Edit : public Widget {
 public:
  // Throws contracts::Error.
  Edit(Composite& parent, EditLines lines = EditLines::Single);

  void setReadOnly(bool readOnly);
  // The grey hint an empty one-line edit shows (EM_SETCUEBANNER; needs the version 6 controls).
  void setCueBanner(std::string_view text);
  // A one-line edit that shows each character as a dot.
  void setPasswordMode(bool masked);
  // After each change of the text, by the user or by setText.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 protected:
  LayoutItem contentItem(int dpi) const override;
  void handleCommand(unsigned code) override;

 private:
  EditLines lines_;
  std::function<void()> changed_;
};

}  // namespace talvex::uikit
