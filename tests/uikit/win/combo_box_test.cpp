// ComboBox with a long list: 5,001 entries go in, are counted, read back and chosen.
#include "uikit/win/combo_box.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

// Fills the list with 5001 entries, reads entries back by index, and checks out-of-range indexes
// and that setting a choice from code raises no change.
TEST(ComboBox, Holds5001EntriesAndChoosesTheLast) {
  Application application({"TALVEX Tests", "UikitCombo"});
  Window window;
  auto& combo = window.add<ComboBox>();
  std::vector<std::string> items{"不分配节点"};
  for (int i = 1; i <= 5000; ++i) items.push_back("节点 " + std::to_string(i) + " · 127.0.0.1:" + std::to_string(1000 + i));
  int changes = 0;
  combo.setChangeHandler([&] { ++changes; });
  combo.setItems(items);
  ASSERT_EQ(combo.count(), 5001);
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_EQ(combo.item(0), "不分配节点");
  EXPECT_EQ(combo.item(5000), items[5000]);
  // Index 5001 is one past the last entry, so it reads as an empty string.
  EXPECT_EQ(combo.item(5001), "");
  combo.setCurrentIndex(5000);
  EXPECT_EQ(combo.currentIndex(), 5000);
  EXPECT_EQ(combo.text(), items[5000]);
  // An index past the end clears the choice to −1 rather than keeping 5000.
  combo.setCurrentIndex(9999);
  EXPECT_EQ(combo.currentIndex(), -1);
  EXPECT_EQ(changes, 0) << "only the user's choices count as changes";
  // Replacing the list leaves none current.
  combo.setCurrentIndex(3);
  combo.setItems({"SOCKS5", "Shadowsocks"});
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.currentIndex(), -1);
}

}  // namespace
}  // namespace talvex::uikit
