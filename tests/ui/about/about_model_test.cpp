// The about page's model: the tick's sequences over the update task's result, the task's crash,
// the link buttons before and after the check (only web addresses reach the opener), and the
// panel's height for its width.
#include "ui/about/about_model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "ui/theme/colours.hpp"
#include "ui/ui/open_external.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// A completed check whose three links are all https, with latest version "3.4.0-beta". newer
// decides whether an update is offered.
updater::Info fetched(bool newer) {
  updater::Info info;
  info.Latest = "3.4.0-beta";
  info.SiteURL = "https://site.example.invalid/";
  info.PayURL = "https://shop.example.invalid/pay.html";
  info.DownloadURL = "https://site.example.invalid/download";
  info.HasUpdate = newer;
  info.Fetched = true;
  return info;
}

// A failed check whose only link is an http site address. timeout picks the time-out text over the
// general one.
updater::Info failed(bool timeout) {
  updater::Info info;
  info.Failed = true;
  info.Timeout = timeout;
  info.SiteURL = "http://www.talvex.invalid/";
  return info;
}

// Each case starts a fresh model and ticks once. Where a line appears, a later result stored into
// the same model is ignored by the next tick, so the line is applied once per model. The pending
// case skips that second check.
TEST(AboutTick, ShowsTheResultOnceWhenItIsThere) {
  struct Case {
    const char* name;
    std::optional<updater::Info> result;
    std::optional<std::string> text;
    uikit::Colour colour;
    bool button;
  };
  // The newer text combines the fetched Latest with the model's own "3.3.0".
  const Case cases[] = {
      {"pending", std::nullopt, std::nullopt, {}, false},
      {"newer", fetched(true), "发现新版本 v3.4.0-beta（当前 3.3.0）", {217, 48, 37}, true},
      {"up to date", fetched(false), "当前已是最新版本", colorSuccess, false},
      {"time-out", failed(true), "检查版本超时，请稍后重试（不影响使用）", {110, 118, 129}, false},
      {"other failure", failed(false), "暂时无法检查版本信息，请稍后重试（不影响使用）", {110, 118, 129}, false},
  };
  for (const Case& c : cases) {
    AboutModel model("3.3.0");
    if (c.result) model.store(*c.result);
    const std::optional<UpdateLine> line = model.tick();
    ASSERT_EQ(line.has_value(), c.text.has_value()) << c.name;
    if (!line) continue;
    EXPECT_EQ(line->text, *c.text) << c.name;
    EXPECT_EQ(line->colour, c.colour) << c.name;
    EXPECT_EQ(line->buttonShown, c.button) << c.name;
    model.store(fetched(true));
    EXPECT_EQ(model.tick(), std::nullopt) << c.name << ": a later tick changes nothing";
  }
}

// Ticks before any result give nothing, and the first tick after the store gives the line.
TEST(AboutTick, PendingThenFetchedAppliesOnTheFirstTickAfter) {
  AboutModel model("3.3.0");
  EXPECT_EQ(model.tick(), std::nullopt);
  EXPECT_EQ(model.tick(), std::nullopt);
  model.store(fetched(false));
  ASSERT_TRUE(model.tick());
  EXPECT_EQ(model.tick(), std::nullopt);
}

// Points the crash log and ProgramData into a per-test temporary folder so a crashing check writes
// its report there.
class AboutTaskTest : public ::testing::Test {
 protected:
  // Polls every 10 ms for up to 500 ticks, about five seconds, stopping at the first line.
  void waitForResult(AboutModel& model, std::optional<UpdateLine>& line) {
    for (int i = 0; i < 500 && !line; ++i) {
      line = model.tick();
      if (!line) std::this_thread::sleep_for(10ms);
    }
  }

  test::TempFolder folder_{"about"};
  test::ScopedEnvironment crash_{"TALVEX_CRASH_LOG", folder_.File("crash.log")};
  test::ScopedEnvironment data_{"ProgramData", folder_.Text()};
};

// The thrown exception becomes the general failure text, and the crash log names the location
// ui.aboutCheck and the message.
TEST_F(AboutTaskTest, ACheckThatThrowsLeavesAFailureAndIsReported) {
  auto model = std::make_shared<AboutModel>("3.3.0");
  std::thread task = startUpdateCheck(model, []() -> updater::Info { throw std::runtime_error("feed parser broke"); });
  task.join();
  std::optional<UpdateLine> line;
  waitForResult(*model, line);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "暂时无法检查版本信息，请稍后重试（不影响使用）");
  const std::string log = test::ReadFile(folder_.File("crash.log"));
  EXPECT_NE(log.find("位置: ui.aboutCheck"), std::string::npos) << log;
  EXPECT_NE(log.find("feed parser broke"), std::string::npos) << log;
}

// After join the result is already stored, so one tick shows the update button.
TEST_F(AboutTaskTest, ACheckThatEndsStoresItsResult) {
  auto model = std::make_shared<AboutModel>("3.3.0");
  startUpdateCheck(model, [] { return fetched(true); }).join();
  const std::optional<UpdateLine> line = model->tick();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->buttonShown);
}

// Records what reaches the system's opener.
class AboutLinkTest : public ::testing::Test {
 protected:
  // Every opened address is recorded with a default Status. The destructor clears the hook with an
  // empty function.
  AboutLinkTest() {
    SetExternalOpenerForTest([this](std::string_view address) {
      opened.emplace_back(address);
      return contracts::Status{};
    });
  }
  ~AboutLinkTest() override { SetExternalOpenerForTest({}); }

  std::vector<std::string> opened;
};

// With no result stored, no link opens and nothing reaches the opener.
TEST_F(AboutLinkTest, ButtonsDoNothingBeforeTheCheckEnds) {
  AboutModel model("3.3.0");
  for (const AboutLink link : {AboutLink::Download, AboutLink::Site, AboutLink::Shop}) {
    EXPECT_FALSE(openAboutLink(model, link));
  }
  EXPECT_TRUE(opened.empty());
}

// A file URL, a UNC path, a bare program name and an https address of over 10 KiB are all refused
// for every link. Then a valid feed opens shop and download in call order.
TEST_F(AboutLinkTest, OnlyWebAddressesOfTheFeedReachTheOpener) {
  const std::string hostile[] = {"file:///C:/Windows/System32/calc.exe", R"(\\host\share\x.exe)", "calc.exe",
                                 "https://a.example.invalid/" + std::string(10 * 1024, 'a')};
  for (const std::string& address : hostile) {
    AboutModel model("3.3.0");
    updater::Info info = fetched(true);
    info.DownloadURL = info.SiteURL = info.PayURL = address;
    model.store(info);
    for (const AboutLink link : {AboutLink::Download, AboutLink::Site, AboutLink::Shop}) {
      EXPECT_FALSE(openAboutLink(model, link)) << address.substr(0, 60);
    }
  }
  EXPECT_TRUE(opened.empty());

  AboutModel model("3.3.0");
  model.store(fetched(true));
  EXPECT_TRUE(openAboutLink(model, AboutLink::Shop));
  EXPECT_TRUE(openAboutLink(model, AboutLink::Download));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example.invalid/pay.html",
                                              "https://site.example.invalid/download"}));
}

// The ratio is 1000/1774, so 900 wide gives 507.3, rounded to 507. PanelRatio yields nothing for
// widths of zero or below, or for the same width as the last call.
TEST(AboutPanelRatio, HeightFollowsANewPositiveWidth) {
  EXPECT_EQ(panelHeightFor(1774), 1000);
  EXPECT_EQ(panelHeightFor(887), 500);
  EXPECT_EQ(panelHeightFor(1), 1);  // 0.56 rounds up
  PanelRatio ratio;
  EXPECT_EQ(ratio.heightFor(0), std::nullopt);
  EXPECT_EQ(ratio.heightFor(-4), std::nullopt);
  EXPECT_EQ(ratio.heightFor(1774), 1000);
  EXPECT_EQ(ratio.heightFor(1774), std::nullopt);
  EXPECT_EQ(ratio.heightFor(900), 507);
}

}  // namespace
}  // namespace talvex::ui
