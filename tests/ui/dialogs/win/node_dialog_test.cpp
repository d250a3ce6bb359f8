// The node dialog over a test owner window (Wine + Xvfb, at 96 and 144 DPI), its modal loop driven
// from a timer: a refused form stays open with its toast, "重新生成" gives a new MAC address, the
// expiry box enables the date edit, and "保存节点" returns the node.
#include "ui/dialogs/win/node_dialog.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/models.hpp"
#include "support/win/gui.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/check_box.hpp"
#include "uikit/win/combo_box.hpp"
#include "uikit/win/date_edit.hpp"
#include "uikit/win/dialog.hpp"
#include "uikit/win/edit.hpp"
#include "uikit/win/number_edit.hpp"
#include "uikit/win/push_button.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// The same fixture pattern as the import dialog, except that each toast's kind is also kept in
// kinds_, so the last toast's text and kind can be checked together.
class NodeDialogTest : public ::testing::Test {
 protected:
  NodeDialogTest() {
    owner_.setTitle("TALVEX");
    owner_.setBounds({40, 40, uikit::ScaleForDpi(900, owner_.dpi()), uikit::ScaleForDpi(760, owner_.dpi())});
    owner_.setVisible(true);
    SetNodeDialogObserverForTest([this](const nodeDialogParts& parts) { parts_ = parts; });
    // Both vectors are appended in the same call, so toasts_[i] and kinds_[i] always describe the
    // same toast.
    SetToastObserverForTest([this](std::string_view text, ToastKind kind) {
      toasts_.push_back(std::string(text));
      kinds_.push_back(kind);
    });
  }
  ~NodeDialogTest() override {
    SetNodeDialogObserverForTest({});
    SetToastObserverForTest({});
    testing::DropToastWindow();
  }

  uikit::Application application_{{"TALVEX Tests", "UiNodeDialog"}, {paintWidgetStartup()}};
  uikit::Window owner_;
  nodeDialogParts parts_;
  std::vector<std::string> toasts_;
  std::vector<ToastKind> kinds_;
};

TEST_F(NodeDialogTest, ARefusedFormStaysOpenWithItsToast) {
  bool runningAfterSave = false;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    ASSERT_NE(parts_.host, nullptr);
    ASSERT_NE(parts_.port, nullptr);
    ASSERT_NE(parts_.save, nullptr);
    test::gui::TypeText(parts_.host->handle(), L"192.0.2.10");
    // 99999 is above the 65535 limit that the toast names, so Save is refused.
    testing::Retype(parts_.port->handle(), L"99999");
    test::gui::ClickButton(parts_.save->handle());
    // The dialog is still running right after the refused Save, so the refusal kept it open. Only
    // the driver's Cancel ends it, which is why no node comes back.
    runningAfterSave = parts_.dialog->running();
  };
  EXPECT_FALSE(showNodeDialog(owner_, std::nullopt).has_value());
  ASSERT_TRUE(driven->acted) << "the dialog never showed";
  // The window the driver caught must be of the toolkit's dialog class.
  EXPECT_TRUE(testing::IsToolkitDialogClass(driven->className));
  EXPECT_TRUE(runningAfterSave);
  ASSERT_FALSE(toasts_.empty());
  EXPECT_EQ(toasts_.back(), "端口必须在 1-65535 之间。");
  EXPECT_EQ(kinds_.back(), toastError);
}

TEST_F(NodeDialogTest, RegenerateGivesANewMacAddress) {
  std::string before;
  std::string after;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND) {
    ASSERT_NE(parts_.mac, nullptr);
    ASSERT_NE(parts_.regenerate, nullptr);
    before = parts_.mac->text();
    test::gui::ClickButton(parts_.regenerate->handle());
    after = parts_.mac->text();
  };
  // An existing node is passed, so the MAC edit starts from its stored address and the change made
  // by regenerating can be seen.
  contracts::NodeRecord node = contracts::NewNodeRecord();
  node.ID = "3";
  node.Host = "192.0.2.10";
  node.Port = 1080;
  node.MacAddress = "02-00-00-00-00-03";
  EXPECT_FALSE(showNodeDialog(owner_, node).has_value());
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(before, "02-00-00-00-00-03");
  EXPECT_NE(after, before);
  // 17 characters is the length of the stored form: six two-digit groups and five dashes, like
  // "02-00-00-00-00-03".
  EXPECT_EQ(after.size(), 17u);
}

// With no node, the dialog opens as "新增节点". The expiry date edit starts disabled, the first click
// on the box enables it, and the second disables it again.
TEST_F(NodeDialogTest, TheExpiryBoxEnablesTheDateEdit) {
  bool enabledAtStart = true;
  bool enabledAfterCheck = false;
  bool enabledAfterClear = true;
  std::wstring title;
  const auto driven = test::gui::DriveNextModal(test::gui::PressCancel);
  driven->before = [&](HWND dialog) {
    ASSERT_NE(parts_.expires, nullptr);
    ASSERT_NE(parts_.expiry, nullptr);
    title.resize(64);
    title.resize(static_cast<std::size_t>(GetWindowTextW(dialog, title.data(), 64)));
    enabledAtStart = IsWindowEnabled(parts_.expiry->handle()) != FALSE;
    test::gui::ClickButton(parts_.expires->handle());
    enabledAfterCheck = IsWindowEnabled(parts_.expiry->handle()) != FALSE;
    // The message pump runs before the screenshot so that the checked box and the enabled date
    // edit are painted.
    test::gui::PumpFor(50ms);
    test::gui::SaveScreenshot(dialog, "node-dialog");
    test::gui::ClickButton(parts_.expires->handle());
    enabledAfterClear = IsWindowEnabled(parts_.expiry->handle()) != FALSE;
  };
  EXPECT_FALSE(showNodeDialog(owner_, std::nullopt).has_value());
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(title, L"新增节点");
  EXPECT_FALSE(enabledAtStart);
  EXPECT_TRUE(enabledAfterCheck);
  EXPECT_FALSE(enabledAfterClear);
}

TEST_F(NodeDialogTest, SaveReturnsTheNode) {
  std::string portAfterSwitch;
  bool userEnabled = true;
  // PressOk closes the dialog as saved after the hook has filled the form, so showNodeDialog
  // returns the node.
  const auto driven = test::gui::DriveNextModal(test::gui::PressOk);
  driven->before = [&](HWND) {
    ASSERT_NE(parts_.protocol, nullptr);
    test::gui::TypeText(parts_.host->handle(), L"  proxy.example.com ");
    // Picking protocol entry 1 switches the port to 8388 and disables the user name. Both are read
    // right after the switch.
    testing::PickComboEntry(*parts_.protocol, 1);
    portAfterSwitch = parts_.port->text();
    userEnabled = IsWindowEnabled(parts_.username->handle()) != FALSE;
    testing::PickComboEntry(*parts_.method, 2);
    test::gui::TypeText(parts_.password->handle(), L" 密码 ");
    testing::Retype(parts_.region->handle(), L"东京");
  };
  const std::optional<contracts::NodeRecord> node = showNodeDialog(owner_, std::nullopt);
  ASSERT_TRUE(driven->acted);
  EXPECT_EQ(portAfterSwitch, "8388");
  EXPECT_FALSE(userEnabled);
  // When no node comes back, the last toast is printed as the reason for the refusal.
  ASSERT_TRUE(node.has_value()) << (toasts_.empty() ? "" : toasts_.back());
  // The returned new node has an empty ID and the host trimmed, while the password keeps its
  // spaces. It also gets the default "未验证" health, is enabled, and has a generated 17-character
  // MAC address.
  EXPECT_EQ(node->ID, "");
  EXPECT_EQ(node->Host, "proxy.example.com");
  EXPECT_EQ(node->Port, 8388);
  EXPECT_EQ(node->Protocol, "shadowsocks");
  EXPECT_EQ(node->Method, "chacha20-ietf-poly1305");
  EXPECT_EQ(node->Password, " 密码 ");
  EXPECT_EQ(node->Region, "东京");
  EXPECT_EQ(node->LastHealth, "未验证");
  EXPECT_TRUE(node->Enabled);
  EXPECT_EQ(node->MacAddress.size(), 17u);
}

}  // namespace
}  // namespace talvex::ui
