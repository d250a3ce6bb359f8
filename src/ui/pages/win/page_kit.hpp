// The page kit: the scaffolding every page of the main window is built from. A piece that cannot be
// made comes back as null (or, for composite pieces, with its inner parts null) and the caller
// leaves out what would go inside; nothing here reports an error. The composites made here take
// their parent's background unless they have their own. Sizes are 96-DPI units. Window thread only.
#pragma once

#include <string_view>
#include <vector>

#include "ui/theme/colours.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "uikit/box_layout.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/label.hpp"

namespace talvex::ui {

// The page's background.
inline constexpr Colour kPageBackground{246, 249, 253};
// The section divider's colour (colorBorder's value).
inline constexpr Colour kDividerColour{222, 229, 239};
// What a metric card shows until the page sets its value.
inline constexpr std::string_view kMetricPlaceholder = "—";

struct PageParts {
  uikit::Composite* page = nullptr;
  uikit::BoxLayout* layout = nullptr;
};

// A composite in kPageBackground with a vertical layout: margins 18, 12, 18, 16, spacing 12.
PageParts newPage(uikit::Composite& parent);
// The page's title ("Microsoft YaHei" 16 pt bold, colorText) over its subtitle (colorTextSecondary,
// the window's font; left out when empty), in a composite of their own, which it returns.
uikit::Composite* pageTitle(uikit::Composite& parent, std::string_view title, std::string_view subtitle);
// A heading in colorText, "Microsoft YaHei" 10 pt bold.
uikit::Label* sectionLabel(uikit::Composite& parent, std::string_view text);
// A label in colorTextSecondary.
uikit::Label* mutedLabel(uikit::Composite& parent, std::string_view text);

struct SectionParts {
  uikit::Composite* frame = nullptr;   // the card's frame
  uikit::Composite* body = nullptr;    // where the section's content goes
  uikit::BoxLayout* layout = nullptr;  // the body's (vertical, spacing 4)
};

// A card holding the title at `titlePoints` bold, with a one-unit divider under it when asked, and
// the section body, spaced by `spacing`.
SectionParts sectionImpl(uikit::Composite& parent, std::string_view title, int titlePoints, bool divider,
                         int spacing);
SectionParts sectionSettingsDivider(uikit::Composite& parent, std::string_view title);  // 11 pt, divider, 10
SectionParts sectionWithDivider(uikit::Composite& parent, std::string_view title);      // 12 pt, divider, 4
SectionParts sectionWithFont(uikit::Composite& parent, std::string_view title);         // 11 pt, no divider, 4

// A row of metric cards sharing the width equally, one per caption, each a caption over a value
// ("—" until set, "Microsoft YaHei" 14 pt bold). The value labels in the captions' order; a card
// that could not be made leaves a null slot.
std::vector<uikit::Label*> metricRowValues(uikit::Composite& parent, const std::vector<std::string_view>& captions);

// Buttons 34 units high, `width` units wide (0 or less: automatic width).
UiButton* flatButton(uikit::Composite& parent, std::string_view text, int width);
UiButton* primaryButton(uikit::Composite& parent, std::string_view text, int width);

}  // namespace talvex::ui
