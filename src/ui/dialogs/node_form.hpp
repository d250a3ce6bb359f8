// The node dialog's model: the form's starting values for a new or an edited node, the protocol
// switch with its default ports, and saving, which checks the form, writes it as one line of the
// node text format and lets the node-list reader judge it, so a node made here passes exactly the
// checks of an imported one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"
#include "contracts/result.hpp"

namespace talvex::ui {

inline constexpr std::array<std::string_view, 2> kNodeProtocols{"SOCKS5", "Shadowsocks"};
inline constexpr int kProtocolSocks5 = 0;
inline constexpr int kProtocolShadowsocks = 1;

// Offered in this order; the last three are legacy ones the reader refuses with its own message.
inline constexpr std::array<std::string_view, 7> kShadowsocksMethods{
    "aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305", "xchacha20-ietf-poly1305",
    "aes-128-cfb", "aes-256-cfb", "rc4-md5"};
inline constexpr int kDefaultMethodIndex = 1;  // "aes-256-gcm"

inline constexpr std::int64_t kSocks5DefaultPort = 1080;
inline constexpr std::int64_t kShadowsocksDefaultPort = 8388;

// The form's fixed texts.
inline constexpr std::string_view kNodeDialogNewTitle = "新增节点";
inline constexpr std::string_view kNodeDialogEditTitle = "编辑节点";
inline constexpr std::string_view kNodeHostCue = "例如 192.0.2.10 或 proxy.example.com";
inline constexpr std::string_view kNodeUserCue = "SOCKS5 账号；Shadowsocks 留空";
inline constexpr std::string_view kNodeSimulatorCue = "例如 1-2-3，留空表示不绑定模拟器";
inline constexpr std::string_view kNodeSaveText = "保存节点";

// Why a form is refused, in the order the checks run.
inline constexpr std::string_view kNodeHostMissing = "请填写节点主机 / IP。";
inline constexpr std::string_view kNodePortRange = "端口必须在 1-65535 之间。";
inline constexpr std::string_view kNodeMethodMissing = "Shadowsocks 节点必须填写加密方式。";
inline constexpr std::string_view kNodePasswordMissing = "Shadowsocks 节点必须填写密码。";
inline constexpr std::string_view kNodeSeparatorRefused = "主机、账号、密码和模拟器编号不能包含“|”。";
inline constexpr std::string_view kNodeInvalid = "节点参数无效，请检查填写内容。";

std::int64_t defaultNodePort(bool shadowsocks);
// The index in kShadowsocksMethods of the first method equal to `method` ignoring ASCII case;
// kDefaultMethodIndex for any other method and for none.
int nodeMethodIndex(std::string_view method);
// The method at `index`; empty outside the list (no method chosen).
std::string_view nodeMethodAt(int index);

// The form as its widgets hold it: texts as typed, the port as the number edit reads it.
struct nodeForm {
  std::string host;
  int protocolIndex = kProtocolSocks5;
  std::int64_t port = 0;
  std::string username;
  std::string password;
  int methodIndex = kDefaultMethodIndex;  // -1: none chosen
  std::string region;
  bool expires = false;
  contracts::DateOnly expiryDate;         // shown (and disabled) even without expiry
  std::string simulatorNumbers;
  std::string macAddress;
  bool enabled = true;

  friend bool operator==(const nodeForm&, const nodeForm&) = default;
};

// The form for `node` (contracts::NewNodeRecord() for a new one): its own values, the protocol's
// default port for a port below 1, `today` as the date when it has no expiry, and a fresh MAC
// address when it has none.
nodeForm nodeFormFor(const contracts::NodeRecord& node, const contracts::DateOnly& today);

// Which fields the protocol leaves to the user: a Shadowsocks node has no user name and no emulator
// numbers; a SOCKS5 node no method.
struct nodeFieldStates {
  bool usernameEnabled = true;
  bool simulatorEnabled = true;
  bool methodEnabled = false;

  friend bool operator==(const nodeFieldStates&, const nodeFieldStates&) = default;
};
nodeFieldStates nodeFieldsFor(int protocolIndex);

// Follows the protocol combo: a port still at the previous protocol's default moves to the new
// protocol's one; a port the user typed stays.
class nodeProtocolSwitch {
 public:
  explicit nodeProtocolSwitch(int startIndex) : shadowsocks_(startIndex == kProtocolShadowsocks) {}
  // The port the edit should show after a change to `newIndex` while it shows `port`; none to leave it.
  std::optional<std::int64_t> change(int newIndex, std::int64_t port);

 private:
  bool shadowsocks_;
};

// The line of the node text format the form stands for (no checks):
//   SOCKS5:       host|port|user|password|expiry|emulator numbers
//   Shadowsocks:  host|port|Shadowsocks|method|password|expiry
// host and user trimmed, the password as typed, the expiry YYYY-MM-DD or empty.
std::string nodeLine(const nodeForm& form);

// Checks the form and reads its line as the importer would. The error's message is the toast's text:
// the form's own refusals above, the reader's message for a refused line, or kNodeInvalid. The node
// keeps the edited node's ID, latency and health (`edited` none: a new node, no ID, "未验证"), and
// takes the form's enabled flag, region ("未知地区" when blank) and MAC address; all else is the
// reader's.
contracts::Result<contracts::NodeRecord> saveNodeForm(const nodeForm& form,
                                                      const std::optional<contracts::NodeRecord>& edited);

}  // namespace talvex::ui
