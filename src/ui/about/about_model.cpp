/*
 * Turns the update check's outcome into the about page's update line, gives link buttons their
 * addresses and works out the panel height. The thread made by startUpdateCheck writes its result
 * through store(). The window thread polls tick(), which reads that result under the same mutex,
 * reports it once and returns nothing on every later call. address() reads the same result, so a
 * link has no address until the check has ended.
 */
#include "ui/about/about_model.hpp"

#include <cmath>
#include <utility>

#include "crash/crash.hpp"
#include "ui/theme/colours.hpp"
#include "ui/ui/open_external.hpp"

namespace talvex::ui {

UpdateLine applyResult(const updater::Info& info, std::string_view version) {
  // No newer version gives the success line in the theme's success colour, with the download
  // button kept hidden.
  if (!info.HasUpdate) return {std::string(kUpToDateText), colorSuccess, false};
  // Example: Latest "3.4.0" against version "3.3.1" builds "发现新版本 v3.4.0（当前 3.3.1）", shown in red
  // with the button.
  std::string text(kNewerPrefix);
  text += info.Latest;
  text += kCurrentOpen;
  text += version;
  text += kCurrentClose;
  return {std::move(text), kNewerColour, true};
}

void AboutModel::store(updater::Info info) {
  const std::lock_guard<std::mutex> hold(mu_);
  info_ = std::move(info);
}

std::optional<UpdateLine> AboutModel::tick() {
  updater::Info copy;
  {
    const std::lock_guard<std::mutex> hold(mu_);
    if (applied_) return std::nullopt;
    // Neither flag is set while the check is still running, so the label keeps its "checking"
    // text.
    if (!info_.Fetched && !info_.Failed) return std::nullopt;
    applied_ = true;
    // The result is copied under the lock and formatted after it is released.
    copy = info_;
  }
  if (copy.Fetched) return applyResult(copy, version_);
  // A failure picks the timeout text or the general one, both in the muted retry colour and
  // without a button.
  return UpdateLine{std::string(copy.Timeout ? kCheckTimeoutText : kCheckFailedText), kRetryColour, false};
}

std::string AboutModel::address(AboutLink link) const {
  const std::lock_guard<std::mutex> hold(mu_);
  switch (link) {
    case AboutLink::Download:
      return info_.DownloadURL;
    case AboutLink::Site:
      return info_.SiteURL;
    case AboutLink::Shop:
      return info_.PayURL;
  }
  return {};
}

bool openAboutLink(const AboutModel& model, AboutLink link) {
  const std::string address = model.address(link);
  if (address.empty()) return false;
  return openExternal(address);
}

std::thread startUpdateCheck(std::shared_ptr<AboutModel> model, UpdateChecker checker) {
  return std::thread([model = std::move(model), checker = std::move(checker)] {
    // The flag is still false only when the checker did not return, so the failed result is stored
    // exactly in that case.
    bool stored = false;
    crash::Handle(kAboutCheckSite, [&] {
      model->store(checker());
      stored = true;
    });
    if (stored) return;
    updater::Info failed;
    failed.Failed = true;
    model->store(std::move(failed));
  });
}

// Example: 887 / 1.774 is exactly 500, so a width of 887 gives 500; a width of 888 gives 500.56,
// which rounds to 501.
int panelHeightFor(int width) { return static_cast<int>(std::lround(static_cast<double>(width) / 1.774)); }

std::optional<int> PanelRatio::heightFor(int width) {
  // A non-positive or unchanged width gives nothing, so a caller that relays out on every new
  // height stops once the height matches the width.
  if (width <= 0 || width == lastWidth_) return std::nullopt;
  lastWidth_ = width;
  return panelHeightFor(width);
}

}  // namespace talvex::ui
