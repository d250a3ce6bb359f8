/*
 * Builds a page showing only its title through the page kit, and reports its minimum size at the
 * base DPI. The two greedy spacers fill the host the way a real page does. Refresh does nothing.
 */
#include "ui/shell/win/placeholder_page.hpp"

#include "contracts/error.hpp"
#include "ui/pages/win/page_kit.hpp"
#include "uikit/dpi.hpp"
#include "uikit/spacer.hpp"

namespace talvex::ui {

PlaceholderPage::PlaceholderPage(uikit::Composite& host, std::string_view title) {
  const PageParts parts = newPage(host);
  // newPage reports failure with a null page, which is turned here into the contracts::Error the
  // constructor throws.
  if (parts.page == nullptr) throw contracts::Error("page could not be made");
  page_ = parts.page;
  pageTitle(*page_, title, {});
  // Takes the host's whole area, as a real page does.
  page_->addSpacer(uikit::Spacer::Greedy(uikit::Orientation::Vertical));
  page_->addSpacer(uikit::Spacer::Greedy(uikit::Orientation::Horizontal));
}

uikit::Size PlaceholderPage::minimumSize() const { return page_->layoutItem(uikit::kBaseDpi).minimum; }

std::unique_ptr<Page> newPlaceholderPage(uikit::Composite& host, std::string_view title) {
  return std::make_unique<PlaceholderPage>(host, title);
}

}  // namespace talvex::ui
