// The about page's model: the update check's result as the background task leaves it, the line
// the tick shows once a result is there, the addresses the link buttons open, and the panel's
// height for its width. Portable; the lock below makes store() safe from any thread, the rest is
// the window thread's.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "uikit/colour.hpp"
#include "updater/update_check.hpp"

namespace talvex::ui {

inline constexpr std::string_view kAboutTitle = "关于软件";
inline constexpr std::string_view kCheckingText = "正在检查更新…";
inline constexpr std::string_view kCheckTimeoutText = "检查版本超时，请稍后重试（不影响使用）";
inline constexpr std::string_view kCheckFailedText = "暂时无法检查版本信息，请稍后重试（不影响使用）";
inline constexpr std::string_view kUpToDateText = "当前已是最新版本";
inline constexpr std::string_view kNewerPrefix = "发现新版本 v";
inline constexpr std::string_view kCurrentOpen = "（当前 ";
inline constexpr std::string_view kCurrentClose = "）";
// The crash reporter's site of the update task.
inline constexpr std::string_view kAboutCheckSite = "ui.aboutCheck";

inline constexpr uikit::Colour kNewerColour{217, 48, 37};
inline constexpr uikit::Colour kRetryColour{110, 118, 129};

// What the update line shows and whether the download button is shown with it.
struct UpdateLine {
  std::string text;
  uikit::Colour colour;
  bool buttonShown = false;
};

// `apply`: the line of a fetched result against the display version.
UpdateLine applyResult(const updater::Info& info, std::string_view version);

enum class AboutLink { Download, Site, Shop };

class AboutModel {
 public:
  explicit AboutModel(std::string version) : version_(std::move(version)) {}

  // The update task's result; any thread.
  void store(updater::Info info);
  // The line to show the first time a result (or a failure) is there; none before it and ever after.
  std::optional<UpdateLine> tick();
  // The address a link button opens: empty until the check has ended.
  std::string address(AboutLink link) const;
  const std::string& version() const { return version_; }

 private:
  const std::string version_;
  mutable std::mutex mu_;
  updater::Info info_;  // all empty or false until the check ends
  bool applied_ = false;
};

// Hands the link's address to openExternal when there is one; true when the opener took it.
bool openAboutLink(const AboutModel& model, AboutLink link);

// Runs `checker` on a thread of its own and stores its result. A checker that throws is reported
// under "ui.aboutCheck" and leaves a failed result, so the page does not keep its "checking" line.
// The model is shared with the thread, which the caller joins or detaches.
using UpdateChecker = std::function<updater::Info()>;
std::thread startUpdateCheck(std::shared_ptr<AboutModel> model, UpdateChecker checker);

// The panel's height for its width: width / 1.774, halves away from zero.
int panelHeightFor(int width);

// Follows the panel's width: a height to fix for a new positive width, none otherwise.
class PanelRatio {
 public:
  std::optional<int> heightFor(int width);

 private:
  int lastWidth_ = 0;
};

}  // namespace talvex::ui
