// Composite: a widget that holds others and places them with its box layout. It owns its children
// (add<W> makes them) and destroys them before its own window, last added first. Layout can be
// suspended while many children are added; resuming lays out once when anything asked meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "uikit/box_layout.hpp"
#include "uikit/colour.hpp"
#include "uikit/spacer.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

class Composite : public Widget {
 public:
  // A visible child composite of `parent`. Throws contracts::Error.
  explicit Composite(Composite& parent);
  ~Composite() override;

  void setLayout(BoxLayout layout);
  BoxLayout* layout() { return layout_ ? &*layout_ : nullptr; }

  // Makes a W(*this, args...) as the last item of the layout; the composite owns it.
  template <typename W, typename... Args>
  W& add(Args&&... args) {
    auto child = std::make_unique<W>(*this, std::forward<Args>(args)...);
    W& widget = *child;
    adopt(std::move(child));
    return widget;
  }
  void addSpacer(Spacer spacer);

  // The fill behind the children and behind the texts of labels and check boxes on it; without
  // one, the system's dialog colour.
  void setBackground(Colour colour);
  std::optional<Colour> background() const { return background_; }

  // Counted: each suspend needs its resume.
  void suspendLayout();
  void resumeLayout();

  void layoutChildren() override;

 protected:
  struct TopLevel {};
  // For Window, which creates its window itself.
  explicit Composite(TopLevel);
  // A child composite with more window styles (scroll bars).
  Composite(Composite& parent, std::uint32_t extraStyle);

  LayoutItem contentItem(int dpi) const override;
  std::optional<std::intptr_t> handleMessage(const Message& message) override;
  void refreshFonts() override;

 private:
  struct Entry {
    Widget* widget = nullptr;  // or else
    std::optional<Spacer> spacer;
  };

  void adopt(std::unique_ptr<Widget> child);
  // The entries that take part (visible widgets and spacers), with their items at `dpi`.
  std::vector<std::pair<const Entry*, LayoutItem>> activeItems(int dpi) const;

  std::vector<std::unique_ptr<Widget>> children_;
  std::vector<Entry> entries_;
  std::optional<BoxLayout> layout_;
  std::optional<Colour> background_;
  void* brush_ = nullptr;  // the background's brush (HBRUSH), deleted with the composite
  int suspended_ = 0;
  bool layoutOwed_ = false;
};

}  // namespace talvex::uikit
