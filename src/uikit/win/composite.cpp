/*
 * Implements the container widget. Children and spacers go into entries_ in order, while children_
 * owns the widgets. layoutChildren asks each active entry for its item, lets the box layout
 * arrange them in the client area, places each child widget and recurses into it. Suspension
 * counts can hold the layout anywhere up the tree. As parent window, it routes WM_COMMAND and
 * WM_NOTIFY to the sending child's widget and supplies control colours and the background fill.
 */
#include "uikit/win/composite.hpp"

#include <windows.h>

#include "uikit/win/application.hpp"
#include "uikit/win/detail/procedures.hpp"

namespace talvex::uikit {

namespace {

// A null window gives none without consulting the lookup.
Widget* widgetOf(HWND window) {
  return window != nullptr ? static_cast<Widget*>(detail::WidgetLookup::find(window)) : nullptr;
}

}  // namespace

Composite::Composite(Composite& parent) : Composite(parent, 0) {}

Composite::Composite(Composite& parent, std::uint32_t extraStyle) : Widget(&parent) {
  createWindow(Application::current()->className("Composite"),
               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | extraStyle, WS_EX_CONTROLPARENT, {});
}

// No parent and no window here; Window creates its own.
Composite::Composite(TopLevel) : Widget(nullptr) {}

Composite::~Composite() {
  // Children go first, last added first, while this window still exists to be their parent.
  entries_.clear();
  while (!children_.empty()) children_.pop_back();
  if (brush_ != nullptr) DeleteObject(static_cast<HBRUSH>(brush_));
}

void Composite::setLayout(BoxLayout layout) {
  layout_ = std::move(layout);
  requestLayout();
}

void Composite::addSpacer(Spacer spacer) {
  entries_.push_back({nullptr, spacer});
  requestLayout();
}

void Composite::adopt(std::unique_ptr<Widget> child) {
  entries_.push_back({child.get(), std::nullopt});
  children_.push_back(std::move(child));
  requestLayout();
}

void Composite::setBackground(Colour colour) {
  background_ = colour;
  // Each call replaces the brush, so the old one is deleted first.
  if (brush_ != nullptr) DeleteObject(static_cast<HBRUSH>(brush_));
  // CreateSolidBrush function (wingdi.h)
  brush_ = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
  if (handle() != nullptr) InvalidateRect(handle(), nullptr, TRUE);
}

void Composite::suspendLayout() { ++suspended_; }

void Composite::resumeLayout() {
  // An unmatched resume does nothing. Two suspends need two resumes: the first takes the count
  // from 2 to 1 and returns, and the second reaches 0 and lays out only if something asked
  // meanwhile.
  if (suspended_ == 0 || --suspended_ > 0) return;
  if (std::exchange(layoutOwed_, false)) requestLayout();
}

std::vector<std::pair<const Composite::Entry*, LayoutItem>> Composite::activeItems(int dpi) const {
  std::vector<std::pair<const Entry*, LayoutItem>> items;
  for (const Entry& entry : entries_) {
    if (entry.spacer.has_value()) {
      items.emplace_back(&entry, entry.spacer->layoutItem(dpi));
    } else if (entry.widget->visible()) {
      items.emplace_back(&entry, entry.widget->layoutItem(dpi));
    }
  }
  return items;
}

LayoutItem Composite::contentItem(int dpi) const {
  if (!layout_.has_value()) return LayoutItem{};
  std::vector<LayoutItem> items;
  // Only the layout items matter here; the entry pointers are dropped.
  for (auto& [entry, item] : activeItems(dpi)) items.push_back(item);
  return layout_->asItem(items, dpi);
}

void Composite::layoutChildren() {
  // A suspension anywhere up the tree holds the layout; the outermost resume lays out again.
  for (Composite* c = this; c != nullptr; c = c->parent()) {
    if (c->suspended_ > 0) {
      c->layoutOwed_ = true;
      return;
    }
  }
  if (handle() == nullptr || !layout_.has_value()) return;
  const int currentDpi = dpi();
  const auto active = activeItems(currentDpi);
  std::vector<LayoutItem> items;
  for (auto& [entry, item] : active) items.push_back(item);
  const Size client = clientSize();
  // rects[i] belongs to active[i]. Spacers take their slot in the arrangement but have no widget
  // to place.
  const std::vector<Rect> rects = layout_->arrange(items, {0, 0, client.width, client.height}, currentDpi);
  for (std::size_t i = 0; i < active.size(); ++i) {
    Widget* child = active[i].first->widget;
    if (child == nullptr) continue;
    child->setBounds(rects[i]);
    // Recursing after setBounds lets a child composite lay out at its new size.
    child->layoutChildren();
  }
}

std::optional<std::intptr_t> Composite::handleMessage(const Message& message) {
  switch (message.id) {
    case WM_COMMAND: {
      // Controls tell their parent; the control's widget acts on it.
      if (Widget* child = widgetOf(reinterpret_cast<HWND>(message.lParam))) {
        // The notification code is in the high word; the child's handle is in lParam.
        child->handleCommand(HIWORD(message.wParam));
        return 0;
      }
      return std::nullopt;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(message.lParam);
      // Notifications from children without a widget fall through to default handling.
      if (Widget* child = widgetOf(header->hwndFrom)) return child->handleNotify(header);
      return std::nullopt;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT: {
      auto* dc = reinterpret_cast<HDC>(message.wParam);
      if (Widget* child = widgetOf(reinterpret_cast<HWND>(message.lParam))) {
        // A child's own colour answer wins over the composite's background.
        if (auto answer = child->handleControlColour(dc)) return answer;
      }
      // Texts on a coloured composite take its colour behind them; edits keep the system's.
      if (brush_ == nullptr || message.id == WM_CTLCOLOREDIT) return std::nullopt;
      SetBkColor(dc, RGB(background_->red, background_->green, background_->blue));
      // Returning the brush makes the control paint its background with it.
      return reinterpret_cast<std::intptr_t>(brush_);
    }
    case WM_ERASEBKGND: {
      RECT rect{};
      GetClientRect(handle(), &rect);
      HBRUSH brush = brush_ != nullptr ? static_cast<HBRUSH>(brush_) : GetSysColorBrush(COLOR_BTNFACE);
      FillRect(reinterpret_cast<HDC>(message.wParam), &rect, brush);
      // Nonzero tells the system the background is erased.
      return 1;
    }
    default:
      return std::nullopt;
  }
}

void Composite::refreshFonts() {
  Widget::refreshFonts();
  // Fonts are refreshed here first, then down through every owned child.
  for (const auto& child : children_) child->refreshFonts();
}

}  // namespace talvex::uikit
