// The about page in the real shell (ShellHarness) at 96 and 144 DPI, its update check (the real
// one, from the feed address of TALVEX_VERSION_FEED to the parsed version) reading a served feed
// through a scripted GET: the newer version's line and button, the button's address reaching the
// recording opener, the panel's ratio, and ink in the logo, heading, contact rows and group line.
// Saves about-<dpi>dpi.png. Schannel itself is the updater's Wine tests' (updater_wine_tests): with
// it here, the shell's close after a successful check hung under Wine now and then.
#include "ui/about/win/about_page.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/scripted_http_get.hpp"
#include "support/win/gui.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/ui/open_external.hpp"
#include "updater/update_check.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

class AboutGui : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.options.pages.about = [this](uikit::Composite& host, AppState&, uikit::Window& mw) {
      auto page = std::make_unique<AboutPage>(host, mw, [get = feed_.getter()] { return updater::Check(get); });
      page_ = page.get();
      return std::unique_ptr<Page>(std::move(page));
    };
    SetExternalOpenerForTest([this](std::string_view address) {
      opened_.emplace_back(address);
      return contracts::Status{};
    });
  }
  void TearDown() override { SetExternalOpenerForTest({}); }

  ShellHarness harness_;
  AboutPage* page_ = nullptr;
  std::vector<std::string> opened_;
  talvex::test::ScopedEnvironment feedAddress_{"TALVEX_VERSION_FEED", "https://localhost:9/feed"};
  talvex::test::ScriptedHttpGet feed_{talvex::test::ScriptedHttpGet::overTls(
      200, "v: 3.4\nurl: https://site.test/\npay_url: https://shop.test/pay.html\ndwon_url: https://down.test/setup.exe\n")};
};

TEST_F(AboutGui, ShowsTheNewerVersionOpensItsDownloadAndDrawsItsCard) {
  const int code = harness_.run([&](Shell& shell) {
    shell.show(3);
    ASSERT_NE(page_, nullptr);
    ASSERT_NE(page_->updateLabel(), nullptr);
    ASSERT_NE(page_->updateButton(), nullptr);
    EXPECT_FALSE(page_->updateButton()->visible());
    ASSERT_TRUE(PumpUntil([&] { return page_->updateLabel()->text() != "正在检查更新…"; }, 20s));
    EXPECT_EQ(page_->updateLabel()->text(), "发现新版本 v3.4（当前 3.3.0）");
    EXPECT_TRUE(page_->updateButton()->visible());
    PumpFor(300ms);

    const HWND button = page_->updateButton()->handle();
    RECT client{};
    GetClientRect(button, &client);
    talvex::test::gui::ClickByMessage(button, {client.right / 2, client.bottom / 2});
    PumpUntil([&] { return !opened_.empty(); }, 2s);
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://down.test/setup.exe"}));

    // The card body keeps its height at its width / 1.774.
    ASSERT_NE(page_->panel(), nullptr);
    const uikit::Size panel = page_->panel()->clientSize();
    EXPECT_NEAR(panel.height, panel.width / 1.774, 3.0) << panel.width << "x" << panel.height;

    const char* const names[] = {"about-logo", "about-heading", "about-wechat", "about-qq", "about-group"};
    const std::vector<PaintWidget*> pieces = page_->drawnPieces();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_NE(pieces[i], nullptr) << names[i];
      talvex::test::gui::ExpectInk(pieces[i]->handle(), {255, 255, 255}, i == 0 ? 0.2 : 0.02, names[i]);
    }
    talvex::test::gui::SaveScreenshot(shell.mw->handle(), "about");
    ASSERT_FALSE(feed_.requests().empty());
    EXPECT_EQ(feed_.requests().front().url, "https://localhost:9/feed");
    ShellHarness::closeConfirmed(shell);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace talvex::ui
