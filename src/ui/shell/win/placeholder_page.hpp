// A page that shows only its title: tests put it in the host where a real page would get in the
// way (the about page's update check, say). Window thread only.
#pragma once

#include <memory>
#include <string_view>

#include "ui/ui/page.hpp"
#include "uikit/win/composite.hpp"

namespace talvex::ui {

class PlaceholderPage : public Page {
 public:
  // Throws contracts::Error when its composite cannot be made.
  PlaceholderPage(uikit::Composite& host, std::string_view title);

  uikit::Composite* window() override { return page_; }
  void refresh() override {}
  uikit::Size minimumSize() const override;

 private:
  uikit::Composite* page_ = nullptr;
};

std::unique_ptr<Page> newPlaceholderPage(uikit::Composite& host, std::string_view title);

}  // namespace talvex::ui
