// The bordered cards and frames the pages put their content in, and the border fixes for the system
// controls that sit in them. A card or frame that cannot be made comes back as null (or the frame
// without a body) and the caller leaves out what would go inside. Window thread only.
#pragma once

#include "uikit/win/combo_box.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::ui {

struct CardParts {
  uikit::Composite* frame = nullptr;
  uikit::Composite* body = nullptr;
};

struct TableFrameParts {
  uikit::Composite* frame = nullptr;
  uikit::Composite* body = nullptr;
  uikit::BoxLayout* layout = nullptr;  // the body's
};

// A frame in colorBorder with a one-unit margin around a white body (stretch 1, at least
// `smallestBodyHeight` high when above 0). The body has no layout yet.
CardParts cardNoSpacer(uikit::Composite& parent, int smallestBodyHeight);
// cardNoSpacer with a horizontally greedy spacer as the body's first item.
CardParts card(uikit::Composite& parent, int smallestBodyHeight);
// cardNoSpacer whose body holds a vertical layout without margins or spacing.
TableFrameParts tableFrame(uikit::Composite& parent);
// A fixed box of width × height units with a one-unit border (system colours in high contrast).
CardParts inputFrame(uikit::Composite& parent, int width, int height);

// Takes the sunken client edge, or else the plain border, off a control.
void stripWidgetBorder(uikit::Widget& widget);
void stripTableBorder(uikit::TableView* table);
// Makes the closed combo box `height` pixels high through its item heights.
void fitComboToHeight(uikit::ComboBox& combo, int height);

}  // namespace talvex::ui
