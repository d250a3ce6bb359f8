// "检测节点" on the nodes page in the real shell (ShellHarness under Wine), end to end: the node is
// the host's microsocks (scripts/with-test-nodes.sh), the egress the host's openssl s_server with
// this run's test CA (scripts/with-tls-servers.sh), reached through the state's probeSettings at
// 127.0.0.1 under the certificate's name. The job card shows, then the row says "正常".
#include "ui/nodes/win/nodes_page.hpp"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/missing_peer.hpp"
#include "support/node_record.hpp"
#include "support/win/gui.hpp"
#include "ui/dialogs/win/dialog_test_support.hpp"
#include "ui/nodes/node_table.hpp"
#include "ui/support/shell_harness.hpp"
#include "ui/theme/win/ui_button.hpp"
#include "ui/toast/win/toast.hpp"
#include "uikit/win/label.hpp"
#include "uikit/win/table_view.hpp"

namespace talvex::ui {
namespace {

using namespace std::chrono_literals;

// An unset variable gives an empty string, so the checks below treat unset and empty alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(NodesPageProbe, TestsTheTickedNodeThroughMicrosocksToTheHostsTlsServer) {
  const std::string socksPort = environment("TALVEX_TEST_SOCKS_PORT");
  const std::string url = environment("TALVEX_TEST_TLS_URL");  // https://localhost:<port>/
  const std::string ca = environment("TALVEX_TEST_TLS_CA_FILE");
  // When the helper scripts did not set the variables, both checks skip the test instead of
  // failing it.
  if (socksPort.empty()) TALVEX_SKIP_MISSING_TOOL("microsocks") << ": run through scripts/with-test-nodes.sh";
  if (url.empty() || ca.empty()) TALVEX_SKIP_MISSING_TOOL("openssl") << " s_server: run through scripts/with-tls-servers.sh";
  const std::size_t colon = url.rfind(':');
  const int tlsPort = std::atoi(url.c_str() + colon + 1);
  ASSERT_GT(tlsPort, 0) << url;

  test::ShellHarness harness;
  const auto production = harness.options.stateOptions;
  harness.options.stateOptions = [&, production] {
    AppStateOptions options = production();
    options.probeSettings.Targets = {{"127.0.0.1", static_cast<std::uint16_t>(tlsPort), "localhost"}};
    options.probeSettings.CAFile = ca;
    return options;
  };
  // Disabled at the start, so the start's automatic test leaves it alone.
  contracts::NodeRecord node = talvex::test::MakeNode({.id = "1", .host = "127.0.0.1", .port = std::atoi(socksPort.c_str())});
  node.Enabled = false;
  harness.seed({node}, {});

  std::vector<std::string> toasts;
  SetToastObserverForTest([&](std::string_view text, ToastKind) { toasts.push_back(std::string(text)); });
  bool cardShown = false;
  std::string status;
  const int code = harness.run([&](Shell& shell) {
    [&] {
      shell.show(1);
      talvex::test::gui::PumpFor(300ms);
      const std::optional<nodesPageParts> parts = NodesPagePartsForTest(*shell.pages[1]);
      ASSERT_TRUE(parts.has_value());
      ASSERT_NE(parts->table, nullptr);
      HWND list = parts->table->listView();
      RECT box{};
      ListView_GetSubItemRect(list, 0, 0, LVIR_BOUNDS, &box);
      // Clicks the middle of row 0's first column to tick the node. The state must show it enabled
      // within 3 s before the probe starts.
      talvex::test::gui::ClickByMessage(list, {box.left + ListView_GetColumnWidth(list, 0) / 2, (box.top + box.bottom) / 2});
      ASSERT_TRUE(talvex::test::gui::PumpUntil([&] { return shell.state->Nodes()->at(0).Enabled; }, 3s)) << "ticked";
      testing::ClickPaintWidget(parts->button("检测节点")->handle());
      // Read right after the click, while the job has just started; a later read could find the
      // card already hidden.
      cardShown = parts->jobBox->visible();
      EXPECT_EQ(parts->jobTitle->text(), "批量检测进行中");
      EXPECT_TRUE(talvex::test::gui::PumpUntil(
          [&] {
            // Column 7 holds the status. The wait ends at the first value other than its initial
            // one, for up to 20 s, and `status` keeps that value for the check after the run.
            status = parts->table->model().text(0, 7);
            return status != "未验证";
          },
          20s));
      talvex::test::gui::PumpUntil([&] { return !parts->jobBox->visible(); }, 3s);
      EXPECT_FALSE(parts->jobBox->visible()) << "the card hides after the job";
    }();
    testing::DropToastWindow();
    test::ShellHarness::closeConfirmed(shell);
  });
  // The observer captures local variables, so it is cleared before they go out of scope.
  SetToastObserverForTest({});
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.front(), "已开始后台检测 1 个节点");
  EXPECT_TRUE(cardShown);
  EXPECT_EQ(status, "正常");
}

}  // namespace
}  // namespace talvex::ui
