// Clipboard text round trips: line ends and Chinese come back as they went.
#include "uikit/win/clipboard.hpp"

#include <gtest/gtest.h>

#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

// Each case is set and then read back through the same window. If the clipboard cannot be opened
// the test skips instead of failing. The cases cover CR LF, a lone LF that must not become CR LF,
// a character that needs a UTF-16 surrogate pair, and empty text.
TEST(Clipboard, GivesBackTheTextItWasGiven) {
  Application application({"TALVEX Tests", "UikitClipboard"});
  Window window;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF lines", "first\r\nsecond\r\n\r\nfourth"},
      {"lone LF kept", "a\nb"},
      {"Chinese", "节点管理：导入、测试与到期提醒\r\n每个模拟器实例"},
      {"outside the BMP", "\xf0\x9f\x98\x80 smile"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    if (!Clipboard::SetText(window, c.text)) GTEST_SKIP() << "the clipboard could not be opened";
    const std::optional<std::string> back = Clipboard::Text(window);
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.text) << c.name;
  }
}

// After the window is closed, SetText reports failure instead of putting text.
TEST(Clipboard, AWidgetWithoutAWindowPutsNothing) {
  Application application({"TALVEX Tests", "UikitClipboardGone"});
  Window window;
  window.close();
  EXPECT_FALSE(Clipboard::SetText(window, "x"));
}

}  // namespace
}  // namespace talvex::uikit
