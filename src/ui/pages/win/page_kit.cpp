/*
 * Builds the pieces the Windows pages share: the page composite, the title block, section cards,
 * rows of metric cards and buttons. The private kit helpers catch contracts::Error when a widget
 * cannot be made and return null, so each public helper returns null or a partly filled parts
 * struct instead of throwing, and callers check every pointer. Every layout made here aligns left
 * and top, and each composite starts on its parent's background unless the caller sets another.
 */
#include "ui/pages/win/page_kit.hpp"

#include <optional>

#include "contracts/error.hpp"
#include "ui/theme/colours.hpp"
#include "ui/theme/looks.hpp"
#include "ui/theme/win/cards.hpp"
#include "uikit/spacer.hpp"

namespace talvex::ui {

namespace {

using uikit::HorizontalAlignment;
using uikit::Orientation;
using uikit::VerticalAlignment;

// The alignment shared by every kit layout.
constexpr uikit::Alignment kPageLeftTop{HorizontalAlignment::Left, VerticalAlignment::Top};

uikit::BoxLayout kitLayout(Orientation orientation, uikit::Margins margins, int spacing) {
  uikit::BoxLayout layout(orientation);
  layout.setMargins(margins).setSpacing(spacing).setAlignment(kPageLeftTop);
  return layout;
}

// A composite on the parent's background: without one it would show the system's dialog colour
// in the middle of a white card or the page.
uikit::Composite* kitComposite(uikit::Composite& parent) {
  try {
    uikit::Composite& made = parent.add<uikit::Composite>();
    if (const std::optional<Colour> behind = parent.background()) made.setBackground(*behind);
    return &made;
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

uikit::Label* kitLabel(uikit::Composite& parent, std::string_view text, Colour colour) {
  try {
    uikit::Label& label = parent.add<uikit::Label>(text);
    label.setTextColour(colour);
    return &label;
  } catch (const contracts::Error&) {
    return nullptr;
  }
}

UiButton* kitButton(uikit::Composite& parent, std::string_view text, int width, bool primary) {
  // Fixed height of 34; a failed result gives null instead of an error.
  auto made = newUIButton(parent, text, width, 34, primary);
  return made.ok() ? *made : nullptr;
}

}  // namespace

// Empty PageParts when the composite cannot be made; otherwise the page gets its own background,
// margins of 18, 12, 18 and 16, and spacing of 12.
PageParts newPage(uikit::Composite& parent) {
  uikit::Composite* page = kitComposite(parent);
  if (page == nullptr) return {};
  page->setBackground(kPageBackground);
  page->setLayout(kitLayout(Orientation::Vertical, {18, 12, 18, 16}, 12));
  return {page, page->layout()};
}

uikit::Composite* pageTitle(uikit::Composite& parent, std::string_view title, std::string_view subtitle) {
  uikit::Composite* box = kitComposite(parent);
  if (box == nullptr) return nullptr;
  box->setLayout(kitLayout(Orientation::Vertical, {}, 3));
  // A 16-point bold heading; the subtitle label is made only when the text is non-empty.
  if (uikit::Label* heading = kitLabel(*box, title, colorText)) heading->setFont(uiTextFont(16, true));
  if (!subtitle.empty()) kitLabel(*box, subtitle, colorTextSecondary);
  return box;
}

uikit::Label* sectionLabel(uikit::Composite& parent, std::string_view text) {
  uikit::Label* label = kitLabel(parent, text, colorText);
  if (label != nullptr) label->setFont(uiTextFont(10, true));
  return label;
}

uikit::Label* mutedLabel(uikit::Composite& parent, std::string_view text) {
  return kitLabel(parent, text, colorTextSecondary);
}

SectionParts sectionImpl(uikit::Composite& parent, std::string_view title, int titlePoints, bool divider,
                         int spacing) {
  // No frame gives empty parts; a frame without a body gives parts with only the frame set.
  const CardParts card = ui::card(parent, 0);
  if (card.frame == nullptr) return {};
  SectionParts parts{card.frame, nullptr, nullptr};
  if (card.body == nullptr) return parts;
  card.body->setLayout(kitLayout(Orientation::Vertical, {16, 5, 16, 4}, spacing));
  uikit::Label* heading = sectionLabel(*card.body, title);
  // sectionLabel already sets 10-point bold, so the font is set again only for another size:
  // sectionWithDivider asks for 12 and the other two variants for 11.
  if (heading != nullptr && titlePoints != 10) heading->setFont(uiTextFont(titlePoints, true));
  if (divider) {
    if (uikit::Composite* line = kitComposite(*card.body)) {
      line->setBackground(kDividerColour);
      line->setLayout(kitLayout(Orientation::Vertical, {}, 0));
      // The line spans the card: an empty composite would have no width.
      line->addSpacer(uikit::Spacer::Greedy(Orientation::Horizontal));
      // One unit high, drawn by the divider colour across the card's width.
      line->setFixedSize({0, 1});
    }
  }
  // The caller's content goes into this inner composite, below the heading and the divider.
  parts.body = kitComposite(*card.body);
  if (parts.body == nullptr) return parts;
  parts.body->setLayout(kitLayout(Orientation::Vertical, {}, 4));
  parts.layout = parts.body->layout();
  return parts;
}

SectionParts sectionSettingsDivider(uikit::Composite& parent, std::string_view title) {
  return sectionImpl(parent, title, 11, true, 10);
}

SectionParts sectionWithDivider(uikit::Composite& parent, std::string_view title) {
  return sectionImpl(parent, title, 12, true, 4);
}

SectionParts sectionWithFont(uikit::Composite& parent, std::string_view title) {
  return sectionImpl(parent, title, 11, false, 4);
}

std::vector<uikit::Label*> metricRowValues(uikit::Composite& parent, const std::vector<std::string_view>& captions) {
  // Presized with nulls, one per caption, so indices line up with the captions even when a card
  // fails; with three captions and a failed second card the result is a label, a null and a label.
  std::vector<uikit::Label*> values(captions.size(), nullptr);
  uikit::Composite* row = kitComposite(parent);
  if (row == nullptr) return values;
  row->setLayout(kitLayout(Orientation::Horizontal, {}, 12));
  for (std::size_t i = 0; i < captions.size(); ++i) {
    const CardParts metric = card(*row, 64);
    if (metric.frame == nullptr || metric.body == nullptr) continue;
    // Equal stretch makes the cards share the row's width evenly.
    metric.frame->setStretch(1);
    metric.body->setLayout(kitLayout(Orientation::Vertical, {14, 8, 14, 8}, 2));
    kitLabel(*metric.body, captions[i], colorTextSecondary);
    // Shows kMetricPlaceholder until the page sets a value.
    values[i] = kitLabel(*metric.body, kMetricPlaceholder, colorText);
    if (values[i] != nullptr) values[i]->setFont(uiTextFont(14, true));
  }
  return values;
}

UiButton* flatButton(uikit::Composite& parent, std::string_view text, int width) {
  return kitButton(parent, text, width, false);
}

UiButton* primaryButton(uikit::Composite& parent, std::string_view text, int width) {
  return kitButton(parent, text, width, true);
}

}  // namespace talvex::ui
