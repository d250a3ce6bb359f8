// The about page ("关于软件"): the product's logo, name, tagline and version, the update line with
// the download button, the log button, and the card of the maker's contact rows, site and shop.
// Its first tick starts the update check on a thread of its own; a later tick shows the result once.
// Windows builds only; window thread only.
#pragma once

#include <memory>
#include <vector>

#include "ui/about/about_model.hpp"
#include "ui/theme/win/paint_widget.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/ui/page.hpp"
#include "uikit/win/composite.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/tool_tip.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {

class AboutPage : public Page {
 public:
  // Throws contracts::Error when the page's composite cannot be made. `checker` is the update
  // check (updater::Check in the program); the first tick starts it, and only when the whole card
  // was built.
  AboutPage(uikit::Composite& host, uikit::Window& owner, UpdateChecker checker);

  uikit::Composite* window() override { return page_; }
  void refresh() override;
  uikit::Size minimumSize() const override;

  // For tests.
  uikit::Label* updateLabel() const { return updateLabel_; }
  UiButton* updateButton() const { return updateBtn_; }
  uikit::Composite* panel() const { return panel_; }
  // The owner-drawn pieces: logo, heading, the two contact rows, the group line (null when not made).
  std::vector<PaintWidget*> drawnPieces() const { return {logo_, heading_, contacts_[0], contacts_[1], group_}; }

 private:
  // Each returns false when its part could not be made, and building stops there.
  bool buildCard(uikit::Composite& page, uikit::Window& owner);
  void buildIdentity(uikit::Composite& body, uikit::Window& owner);
  bool buildService(uikit::Composite& body);

  std::shared_ptr<AboutModel> model_;
  UpdateChecker checker_;  // until the first tick starts it
  std::unique_ptr<uikit::ToolTip> tips_;
  uikit::Composite* page_ = nullptr;
  uikit::Composite* panel_ = nullptr;  // the card body, kept at its width / 1.774
  uikit::Label* updateLabel_ = nullptr;
  UiButton* updateBtn_ = nullptr;
  PaintWidget* logo_ = nullptr;
  PaintWidget* heading_ = nullptr;
  PaintWidget* contacts_[2] = {nullptr, nullptr};
  PaintWidget* group_ = nullptr;
};

std::unique_ptr<Page> newAboutPage(uikit::Composite& host, uikit::Window& owner, UpdateChecker checker);

}  // namespace talvex::ui
