// Edit with long and bad texts: a 1 MiB paste into a multi-line edit comes back whole, NULs end a
// text, invalid UTF-8 comes back as U+FFFD.
#include "uikit/win/edit.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/win/gui.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

constexpr std::size_t kMebibyte = 1 << 20;

// 1 MiB of numbered CR LF lines.
std::string longText() {
  std::string text;
  for (int line = 0; text.size() < kMebibyte; ++line) text += "line " + std::to_string(line) + "\r\n";
  text.resize(kMebibyte);
  return text;
}

// Puts `text` (ASCII) on the clipboard as CF_UNICODETEXT; false when the clipboard is not to be had.
bool putOnClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
  wide[text.size()] = L'\0';
  GlobalUnlock(memory);
  const bool put = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  return put;
}

class EditTest : public ::testing::Test {
 protected:
  Application application_{{"TALVEX Tests", "UikitEdit"}};
  Window window_;
};

TEST_F(EditTest, AMultiLineEditTakesA1MiBPasteWhole) {
  auto& edit = window_.add<Edit>(EditLines::Multiple);
  const std::string text = longText();
  if (!putOnClipboard(window_.handle(), text)) GTEST_SKIP() << "the clipboard could not be opened";
  SendMessageW(edit.handle(), WM_PASTE, 0, 0);
  const std::string back = edit.text();
  EXPECT_EQ(back.size(), text.size());
  EXPECT_TRUE(back == text) << "the pasted text came back changed";
}

TEST_F(EditTest, AMultiLineEditTakesA1MiBReplacedSelectionWhole) {
  auto& edit = window_.add<Edit>(EditLines::Multiple);
  const std::string text = longText();
  const std::wstring wide(text.begin(), text.end());
  SendMessageW(edit.handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
  EXPECT_EQ(edit.text().size(), text.size());
}

TEST_F(EditTest, LongBadTextsDoNotHurt) {
  auto& edit = window_.add<Edit>(EditLines::Multiple);
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  std::string withNul = longText();
  withNul[1000] = '\0';
  const Case cases[] = {
      {"a NUL ends the text", withNul, withNul.substr(0, 1000)},
      // Each byte that is no UTF-8 becomes one U+FFFD (EF BF BD).
      {"invalid UTF-8", std::string(kMebibyte, '\xff'), [] {
         std::string want;
         for (std::size_t i = 0; i < kMebibyte; ++i) want += "\xef\xbf\xbd";
         return want;
       }()},
      {"cut sequence then Chinese", std::string("\xe8\x8a") + "节点", "\xef\xbf\xbd\xef\xbf\xbd节点"},
  };
  for (const Case& c : cases) {
    edit.setText(c.text);
    const std::string back = edit.text();
    EXPECT_EQ(back.size(), c.want.size()) << c.name;
    EXPECT_TRUE(back == c.want) << c.name;
  }
}

}  // namespace
}  // namespace talvex::uikit
