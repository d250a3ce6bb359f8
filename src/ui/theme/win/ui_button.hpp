// UiButton: the program's push button, drawn by the theme in the primary (accent) or the secondary
// look. With automatic width the button is as wide as buttonWidthFor gives for its text. Disabling
// it (SetEnabled) changes only the drawing and whether a click is passed on; the window stays
// enabled, so the hand cursor and the pressed look remain. Window thread only.
#pragma once

#include <string>
#include <string_view>

#include "contracts/result.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/paint_widget.hpp"

namespace talvex::ui {

class UiButton : public PaintWidget {
 public:
  // `width` in 96-DPI units; 0 or less means automatic width. Throws contracts::Error.
  UiButton(uikit::Composite& parent, std::string_view text, int width, int height, bool primary);

  // Stores the text; an automatic-width button whose width changes asks for a new layout.
  void SetText(std::string_view text);
  void SetEnabled(bool enabled);
  void paint(HDC dc, const RECT& update, int dpi);

  std::string text;
  bool primary = false;
  int height = 0;
  bool autoWidth = false;
  bool enabled = true;

 private:
  // What lies behind the button: the colour of its ring and corners.
  Colour behind() const;
};

contracts::Result<UiButton*> newUIButton(uikit::Composite& parent, std::string_view text, int width, int height,
                                         bool primary);

}  // namespace talvex::ui
