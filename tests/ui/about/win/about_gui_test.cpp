// The about page in the real shell (ShellHarness) at 96 and 144 DPI, its update check reading the
// feed of openssl s_server on the host (scripts/with-tls-servers.sh, the feed's body from
// tests/ui/about/CMakeLists.txt): the newer version's line and button, the button's address reaching
// the recording opener, the panel's ratio, and ink in the logo, heading, contact rows and group
// line. Saves about-<dpi>dpi.png.
#include "ui/about/win/about_page.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "support/trusting_http_get.hpp"
#include "support/win/gui.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/ui/open_external.hpp"
#include "updater/update_check.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;
using platform::EnvironmentVariable;
using talvex::test::gui::PumpFor;
using talvex::test::gui::PumpUntil;
using test::ShellHarness;

class AboutGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (EnvironmentVariable("TALVEX_TEST_TLS_URL").empty()) {
      TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
    }
    feed_ = std::make_unique<talvex::test::ScopedEnvironment>("TALVEX_VERSION_FEED",
                                                               EnvironmentVariable("TALVEX_TEST_TLS_URL") + "feed");
    const std::string ca = EnvironmentVariable("TALVEX_TEST_TLS_CA_FILE");
    harness_.options.pages.about = [this, ca](uikit::Composite& host, AppState&, uikit::Window& mw) {
      auto page = std::make_unique<AboutPage>(host, mw, [ca] { return updater::Check(talvex::test::TrustingHttpGet(ca)); });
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
  std::unique_ptr<talvex::test::ScopedEnvironment> feed_;
  // The exit guard's question is left out: at 144 DPI the driven confirmation of this run's close
  // was never answered under Wine, while the status page's tests answer theirs.
  talvex::test::ScopedEnvironment autoClose_{"TALVEX_SMOKE_EXIT", "120"};
  talvex::test::ScopedEnvironment httpsProxy_{"HTTPS_PROXY", ""};
  talvex::test::ScopedEnvironment httpsProxyLower_{"https_proxy", ""};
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
    // The exit asks nothing in this run (see autoClose_).
    PostMessageW(shell.mw->handle(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace talvex::ui
