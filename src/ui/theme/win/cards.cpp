/*
 * Builds the pages' bordered frames from two nested composites: a frame painted in the border
 * colour with a one-unit margin, and a body in the body colour stretched inside it. The margin
 * therefore shows as a one-unit border. card, tableFrame and inputFrame all go through
 * borderedBody, then set the body's size or layout; a composite that fails leaves the later fields
 * null. stripBorder rewrites a native control's window styles, and fitComboToHeight resizes a
 * combo box through its item heights.
 */
#include "ui/theme/win/cards.hpp"

#include <windows.h>

#include <algorithm>

#include "contracts/error.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/win/theme.hpp"

namespace talvex::ui {

namespace {

using uikit::Alignment;
using uikit::BoxLayout;
using uikit::HorizontalAlignment;
using uikit::Orientation;
using uikit::VerticalAlignment;

// Every layout here has zero spacing, so only the margins put gaps between a frame and its body.
BoxLayout boxLayout(Orientation orientation, uikit::Margins margins, Alignment alignment) {
  BoxLayout layout(orientation);
  layout.setMargins(margins).setSpacing(0).setAlignment(alignment);
  return layout;
}

constexpr Alignment kLeftTop{HorizontalAlignment::Left, VerticalAlignment::Top};

// Turns a toolkit failure into null, so the card functions return partial parts instead of
// throwing.
uikit::Composite* newComposite(uikit::Composite& parent) {
  try {
    return &parent.add<uikit::Composite>();
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

// Handles three cases: a client edge is removed together with any plain border; a plain border
// alone is removed; with neither, nothing is written and the frame is not recalculated.
void stripBorder(HWND window) {
  if (window == nullptr) return;
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if ((extended & WS_EX_CLIENTEDGE) != 0) {
    extended &= ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE);
    style &= ~static_cast<LONG_PTR>(WS_BORDER);
  } else if ((style & WS_BORDER) == 0) {
    return;
  } else {
    style &= ~static_cast<LONG_PTR>(WS_BORDER);
  }
  // Both styles are written back, since the branch above may have cleared either one.
  SetWindowLongPtrW(window, GWL_STYLE, style);
  SetWindowLongPtrW(window, GWL_EXSTYLE, extended);
  // SetWindowPos function (winuser.h): SWP_FRAMECHANGED makes the new styles take effect.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A frame in `border` with a one-unit margin around a body in `body` that takes the frame's width.
CardParts borderedBody(uikit::Composite& parent, Colour border, Colour body) {
  CardParts parts;
  parts.frame = newComposite(parent);
  // A null frame leaves both fields null; a null body returns the frame alone, already coloured
  // and laid out.
  if (parts.frame == nullptr) return parts;
  parts.frame->setBackground(border);
  parts.frame->setLayout(boxLayout(Orientation::Horizontal, {1, 1, 1, 1}, kLeftTop));
  parts.body = newComposite(*parts.frame);
  if (parts.body == nullptr) return parts;
  parts.body->setBackground(body);
  // Stretch 1 lets the body take the frame's width inside the frame's horizontal layout.
  parts.body->setStretch(1);
  return parts;
}

}  // namespace

CardParts cardNoSpacer(uikit::Composite& parent, int smallestBodyHeight) {
  CardParts parts = borderedBody(parent, colorBorder, kWhite);
  // A height of 0 or below sets no minimum; the minimum width stays 0 in every case.
  if (parts.body != nullptr && smallestBodyHeight > 0) parts.body->setMinimumSize({0, smallestBodyHeight});
  return parts;
}

CardParts card(uikit::Composite& parent, int smallestBodyHeight) {
  CardParts parts = cardNoSpacer(parent, smallestBodyHeight);
  if (parts.body != nullptr) parts.body->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
  return parts;
}

TableFrameParts tableFrame(uikit::Composite& parent) {
  const CardParts card = cardNoSpacer(parent, 0);
  TableFrameParts parts{card.frame, card.body, nullptr};
  // Without a body the layout pointer stays null and the caller leaves the table out.
  if (parts.body == nullptr) return parts;
  parts.body->setLayout(boxLayout(Orientation::Vertical, {}, kLeftTop));
  // The pointer is taken from the body after setLayout, so it refers to the layout the body holds.
  parts.layout = parts.body->layout();
  return parts;
}

CardParts inputFrame(uikit::Composite& parent, int width, int height) {
  // This reads the high-contrast state once, when the frame is built.
  const bool contrast = highContrastActive();
  const Colour border = contrast ? sysColor(kSysWindowFrame, colorBorder) : colorBorder;
  const Colour body = contrast ? sysColor(kSysWindow, kWhite) : kWhite;
  CardParts parts = borderedBody(parent, border, body);
  if (parts.frame == nullptr) return parts;
  // The frame is 2 units larger each way to hold the one-unit border on every side, so a 200 × 24
  // input gets a 202 × 26 frame.
  parts.frame->setFixedSize({width + 2, height + 2});
  if (parts.body == nullptr) return parts;
  parts.body->setLayout(
      boxLayout(Orientation::Vertical, {}, {HorizontalAlignment::Left, VerticalAlignment::Center}));
  parts.body->setFixedSize({width, height});
  return parts;
}

void stripWidgetBorder(uikit::Widget& widget) { stripBorder(widget.handle()); }

void stripTableBorder(uikit::TableView* table) {
  if (table == nullptr) return;
  stripBorder(table->handle());
  // A table view has its own window and an inner list view, and either may carry a border, so both
  // are stripped.
  stripBorder(table->listView());
}

void fitComboToHeight(uikit::ComboBox& combo, int height) {
  HWND window = combo.handle();
  if (window == nullptr || height <= 0) return;
  RECT bounds{};
  if (GetWindowRect(window, &bounds) == FALSE) return;
  const int current = bounds.bottom - bounds.top;
  // Nothing is done when the window has no height yet or already has the wanted one.
  if (current <= 0 || current == height) return;
  // CB_GETITEMHEIGHT / CB_SETITEMHEIGHT: component −1 is the selection field, which sets the closed
  // control's height (the field plus the control's frame), component 0 the list's items. Both are
  // read before either changes: Wine resizes the field when the items change.
  const auto field = static_cast<int>(SendMessageW(window, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  const auto item = static_cast<int>(SendMessageW(window, CB_GETITEMHEIGHT, 0, 0));
  // Both heights shift by the difference between the wanted and current height. With current 30,
  // wanted 24 and item 16, the item becomes max(10, 10) = 10, and a field of 20 becomes 14. Items
  // never drop below 10 and the field never below 1.
  if (item > 0) SendMessageW(window, CB_SETITEMHEIGHT, 0, std::max(10, height + item - current));
  if (field > 0) {
    SendMessageW(window, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(1, height + field - current));
  }
}

}  // namespace talvex::ui
