/*
 * Tests the node form's logic without any windows. nodeFormFor turns a record and a given day into
 * a form, and nodeProtocolSwitch decides which port to show when the protocol changes. nodeLine
 * writes the form as one pipe-separated line. saveNodeForm checks the form in a fixed order, then
 * reads that line back into a NodeRecord, keeping an edited record's identity. The helpers build a
 * SOCKS5 form and a Shadowsocks form that both save, so each test changes only the fields it is
 * about; saved and refusal flag an unexpected outcome but still return something comparable.
 */
#include "ui/dialogs/node_form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contracts/dateonly.hpp"
#include "contracts/models.hpp"

namespace talvex::ui {
namespace {

using contracts::DateOnly;
using contracts::NodeRecord;

// A fixed day is passed to nodeFormFor, so the expiry date a new form starts with can be compared
// exactly.
constexpr DateOnly kFormToday{2024, 5, 1};

// Only the host is set, because a blank host is the first thing a save refuses; the rest of a new
// record's form already saves as an unauthenticated SOCKS5 node.
nodeForm socksForm() {
  nodeForm form = nodeFormFor(contracts::NewNodeRecord(), kFormToday);
  form.host = "192.0.2.10";
  return form;
}

// Setting protocolIndex directly bypasses nodeProtocolSwitch, so the port is moved to the
// Shadowsocks default by hand; the password is set because a Shadowsocks save refuses an empty
// one.
nodeForm shadowsocksForm() {
  nodeForm form = socksForm();
  form.protocolIndex = kProtocolShadowsocks;
  form.port = kShadowsocksDefaultPort;
  form.password = "secret";
  return form;
}

// On a failed save the test is marked failed with the reader's message and gets a default
// NodeRecord, so the checks after it fail on values instead of crashing.
NodeRecord saved(const nodeForm& form, const std::optional<NodeRecord>& edited = std::nullopt) {
  auto node = saveNodeForm(form, edited);
  EXPECT_TRUE(node.ok()) << (node ? std::string() : node.error().message());
  return node ? *node : NodeRecord{};
}

// When the save unexpectedly succeeds, the form's line is printed and an empty message is
// returned.
std::string refusal(const nodeForm& form) {
  auto node = saveNodeForm(form, std::nullopt);
  EXPECT_FALSE(node.ok()) << nodeLine(form);
  return node ? std::string() : node.error().message();
}

TEST(NodeFormStart, NewNodeIsEnabledSocks5On1080WithTodayAndAFreshMac) {
  const nodeForm form = nodeFormFor(contracts::NewNodeRecord(), kFormToday);
  EXPECT_EQ(form.protocolIndex, kProtocolSocks5);
  EXPECT_EQ(form.port, 1080);
  EXPECT_TRUE(form.enabled);
  EXPECT_EQ(form.region, "未知地区");
  EXPECT_FALSE(form.expires);
  EXPECT_EQ(form.expiryDate, kFormToday);
  EXPECT_EQ(form.methodIndex, 1);
  // Seventeen characters: six two-character groups joined by five dashes, the first dash at index
  // 2.
  ASSERT_EQ(form.macAddress.size(), 17u);
  EXPECT_EQ(form.macAddress[2], '-');
  // A second form from the same new record gets another address, so the address is made per call.
  EXPECT_NE(nodeFormFor(contracts::NewNodeRecord(), kFormToday).macAddress, form.macAddress);
}

TEST(NodeFormStart, EditedNodeShowsItsOwnValues) {
  NodeRecord node = contracts::NewNodeRecord();
  node.Host = "proxy.example.com";
  // A stored port of 0 is shown as the protocol's default, here the Shadowsocks 8388.
  node.Port = 0;
  node.Protocol = "shadowsocks";
  node.Method = "AES-256-GCM";
  node.ExpiresOn = DateOnly{2025, 1, 31};
  node.MacAddress = "02-00-00-00-00-01";
  node.Enabled = false;
  const nodeForm form = nodeFormFor(node, kFormToday);
  EXPECT_EQ(form.protocolIndex, kProtocolShadowsocks);
  EXPECT_EQ(form.port, 8388);  // stored as 0
  EXPECT_EQ(form.methodIndex, 1);
  EXPECT_TRUE(form.expires);
  EXPECT_EQ(form.expiryDate, (DateOnly{2025, 1, 31}));
  EXPECT_EQ(form.macAddress, "02-00-00-00-00-01");
  EXPECT_FALSE(form.enabled);
}

TEST(NodeMethodIndex, MatchesIgnoringCaseElseAes256Gcm) {
  struct Case {
    std::string method;
    int want;
  };
  // Names match ignoring case only: an unknown name, the empty string and a leading space all fall
  // back to index 1, so nothing is trimmed.
  for (const Case& c : std::vector<Case>{{"aes-128-gcm", 0},
                                         {"AES-256-GCM", 1},
                                         {"ChaCha20-IETF-Poly1305", 2},
                                         {"xchacha20-ietf-poly1305", 3},
                                         {"aes-128-cfb", 4},
                                         {"aes-256-cfb", 5},
                                         {"RC4-MD5", 6},
                                         {"2022-blake3-aes-256-gcm", 1},
                                         {"", 1},
                                         {" aes-128-gcm", 1}}) {
    EXPECT_EQ(nodeMethodIndex(c.method), c.want) << c.method;
  }
  // Valid indices run 0 to 6; outside them the name is empty.
  EXPECT_EQ(nodeMethodAt(-1), "");
  EXPECT_EQ(nodeMethodAt(7), "");
}

TEST(NodeProtocolSwitch, DefaultPortsFollowTheProtocolTypedPortsStay) {
  struct Step {
    int index;
    std::int64_t shown;
    std::optional<std::int64_t> want;
  };
  struct Case {
    const char* name;
    int start;
    std::vector<Step> steps;
  };
  // Each step gives the protocol picked and the port shown; change returns the port to show
  // instead, or nullopt to leave it. A port is replaced only when it equals the default of the
  // protocol being left: 1080 shown while leaving SOCKS5 becomes 8388, while 2000 stays.
  const std::vector<Case> cases{
      {"new node 1080 to 8388 and back", kProtocolSocks5, {{1, 1080, 8388}, {0, 8388, 1080}, {1, 1080, 8388}}},
      {"typed 2000 kept", kProtocolSocks5, {{1, 2000, std::nullopt}, {0, 2000, std::nullopt}}},
      {"shadowsocks node back to 1080", kProtocolShadowsocks, {{0, 8388, 1080}}},
      {"1080 typed on a shadowsocks node stays", kProtocolShadowsocks, {{0, 1080, std::nullopt}}},
      {"the same protocol again changes nothing", kProtocolSocks5, {{0, 1080, std::nullopt}, {1, 1080, 8388}}},
  };
  // Each case gets a fresh switch but its steps share one. In the last case, picking SOCKS5 again
  // keeps 1080, and the next step still converts it to 8388.
  for (const Case& c : cases) {
    nodeProtocolSwitch change(c.start);
    for (const Step& step : c.steps) EXPECT_EQ(change.change(step.index, step.shown), step.want) << c.name;
  }
}

TEST(NodeFieldStates, ShadowsocksHasAMethodSocks5AUserAndEmulatorNumbers) {
  // The two protocols set each of the three flags the opposite way.
  EXPECT_EQ(nodeFieldsFor(kProtocolSocks5), (nodeFieldStates{true, true, false}));
  EXPECT_EQ(nodeFieldsFor(kProtocolShadowsocks), (nodeFieldStates{false, false, true}));
}

TEST(NodeLine, WritesBothFormsWithSixFields) {
  nodeForm socks = socksForm();
  // SOCKS5 writes host|port|username|password|expiry|emulator numbers, with empty fields left
  // between the separators.
  EXPECT_EQ(nodeLine(socks), "192.0.2.10|1080||||");
  socks.username = "  user ";
  socks.password = " pw ";
  socks.expires = true;
  socks.expiryDate = {2025, 3, 9};
  socks.simulatorNumbers = "1-2";
  // The username is trimmed but the password keeps its blanks; the expiry is written as
  // year-month-day with zero padding.
  EXPECT_EQ(nodeLine(socks), "192.0.2.10|1080|user| pw |2025-03-09|1-2");

  nodeForm ss = shadowsocksForm();
  ss.simulatorNumbers = "1-2";
  ss.username = "ignored";
  // Shadowsocks writes host|port|Shadowsocks|method|password|expiry, the method in lower case; the
  // username and emulator numbers are not written.
  EXPECT_EQ(nodeLine(ss), "192.0.2.10|8388|Shadowsocks|aes-256-gcm|secret|");
  ss.expires = true;
  ss.expiryDate = {2025, 3, 9};
  EXPECT_EQ(nodeLine(ss), "192.0.2.10|8388|Shadowsocks|aes-256-gcm|secret|2025-03-09");
}

// Each form breaks several rules and must get the message of the earliest: host, port, method,
// password, then the separator.
TEST(NodeSave, ChecksRunInOrder) {
  struct Case {
    const char* name;
    nodeForm form;
    std::string want;
  };
  nodeForm blankHost = shadowsocksForm();
  // Tab and the ideographic space count as blank too.
  blankHost.host = " \t\u3000";
  blankHost.port = 0;
  blankHost.password.clear();
  nodeForm badPort = shadowsocksForm();
  badPort.port = 99999;
  badPort.methodIndex = -1;
  nodeForm zeroPort = socksForm();
  zeroPort.port = 0;
  nodeForm noMethod = shadowsocksForm();
  noMethod.methodIndex = -1;
  noMethod.password.clear();
  nodeForm noPassword = shadowsocksForm();
  noPassword.password.clear();
  // The missing password wins over the separator in the host.
  noPassword.host = "a|b";
  nodeForm pipeHost = socksForm();
  pipeHost.host = "1.2.3.4|9999";
  nodeForm pipeUser = socksForm();
  pipeUser.username = "u|v";
  nodeForm pipePassword = shadowsocksForm();
  pipePassword.password = "ab|2025-01-01";
  nodeForm pipeSimulator = socksForm();
  pipeSimulator.simulatorNumbers = "1|2";
  const std::vector<Case> cases{
      {"blank host first", blankHost, "请填写节点主机 / IP。"},
      {"port 99999 before the method", badPort, "端口必须在 1-65535 之间。"},
      {"port 0", zeroPort, "端口必须在 1-65535 之间。"},
      {"method before the password", noMethod, "Shadowsocks 节点必须填写加密方式。"},
      {"password before the separator", noPassword, "Shadowsocks 节点必须填写密码。"},
      {"separator in the host", pipeHost, "主机、账号、密码和模拟器编号不能包含“|”。"},
      {"separator in the user", pipeUser, "主机、账号、密码和模拟器编号不能包含“|”。"},
      {"separator in the password", pipePassword, "主机、账号、密码和模拟器编号不能包含“|”。"},
      {"separator in the emulator numbers", pipeSimulator, "主机、账号、密码和模拟器编号不能包含“|”。"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.form), c.want) << c.name;
}

// The Shadowsocks line leaves out the username and emulator numbers, so separators in them are not
// refused and both are saved empty.
TEST(NodeSave, FieldsAShadowsocksLineDropsAreNotCheckedForTheSeparator) {
  nodeForm ss = shadowsocksForm();
  ss.username = "u|v";
  ss.simulatorNumbers = "1|2";
  const NodeRecord node = saved(ss);
  EXPECT_EQ(node.Username, "");
  EXPECT_EQ(node.SimulatorNumbers, "");
}

TEST(NodeSave, BlanksInThePasswordPassTheShadowsocksCheck) {
  nodeForm ss = shadowsocksForm();
  ss.password = "   ";
  // The password check does not trim, and the blanks are saved as typed.
  EXPECT_EQ(saved(ss).Password, "   ");
}

TEST(NodeSave, LegacyMethodsAreRefusedByTheReader) {
  // Indices 4 to 6 pass the form's own checks; the refusal comes from reading the line back, and
  // its message names the method.
  for (int index : {4, 5, 6}) {
    nodeForm ss = shadowsocksForm();
    ss.methodIndex = index;
    const std::string message = refusal(ss);
    EXPECT_NE(message.find(nodeMethodAt(index)), std::string::npos) << message;
    EXPECT_NE(message.find("不再支持"), std::string::npos) << message;
  }
}

TEST(NodeSave, TheReaderJudgesTheHost) {
  nodeForm socks = socksForm();
  // No host syntax check runs before the line is read, so the reader's host-or-port message is
  // what comes back.
  socks.host = "bad_host";
  EXPECT_EQ(refusal(socks), "主机或端口无效。");
}

TEST(NodeSave, Socks5WithoutAuthentication) {
  const NodeRecord node = saved(socksForm());
  EXPECT_EQ(node.Host, "192.0.2.10");
  EXPECT_EQ(node.Port, 1080);
  EXPECT_EQ(node.Username, "");
  EXPECT_EQ(node.Password, "");
  EXPECT_EQ(node.Protocol, "");
  EXPECT_FALSE(node.ExpiresOn.has_value());
  EXPECT_EQ(node.SimulatorNumbers, "");
}

TEST(NodeSave, Socks5KeepsEveryFieldOfTheLine) {
  nodeForm socks = socksForm();
  socks.host = "  proxy.example.com ";
  socks.port = 2000;
  socks.username = " user ";
  socks.password = " p w ";
  socks.expires = true;
  socks.expiryDate = {2025, 2, 28};
  socks.simulatorNumbers = "1-2-3";
  const NodeRecord node = saved(socks);
  // Host and username are trimmed; the password keeps its inner and outer blanks.
  EXPECT_EQ(node.Host, "proxy.example.com");
  EXPECT_EQ(node.Port, 2000);
  EXPECT_EQ(node.Username, "user");
  EXPECT_EQ(node.Password, " p w ");
  EXPECT_EQ(node.ExpiresOn, (DateOnly{2025, 2, 28}));
  EXPECT_EQ(node.SimulatorNumbers, "1-2-3");
}

TEST(NodeSave, ShadowsocksDropsEmulatorNumbersAndCanonicalisesTheMethod) {
  nodeForm ss = shadowsocksForm();
  ss.methodIndex = 2;
  ss.simulatorNumbers = "4-5";
  const NodeRecord node = saved(ss);
  EXPECT_EQ(node.Protocol, "shadowsocks");
  EXPECT_EQ(node.Method, "chacha20-ietf-poly1305");
  EXPECT_EQ(node.Password, "secret");
  EXPECT_EQ(node.SimulatorNumbers, "");
}

TEST(NodeSave, NewNodeHasNoIdAndIsUntested) {
  nodeForm form = socksForm();
  // A blank region is saved as the default region name.
  form.region = " \t ";
  form.enabled = false;
  const NodeRecord node = saved(form);
  EXPECT_EQ(node.ID, "");
  EXPECT_EQ(node.LastHealth, "未验证");
  EXPECT_FALSE(node.LastLatencyMs.has_value());
  EXPECT_EQ(node.Region, "未知地区");
  EXPECT_FALSE(node.Enabled);
  EXPECT_EQ(node.MacAddress, form.macAddress);
}

// Saving over an edited record keeps its ID, latency, health and MAC address. It resets the test
// results: UdpCapable to 0, StatusShort to empty and LastCheckedAt to none.
TEST(NodeSave, EditKeepsIdLatencyAndHealthNotTheTestResults) {
  NodeRecord edited = contracts::NewNodeRecord();
  edited.ID = "7";
  edited.Host = "192.0.2.10";
  edited.Port = 1080;
  edited.LastLatencyMs = 123;
  edited.LastHealth = "正常";
  edited.UdpCapable = 2;
  edited.StatusShort = "ok";
  edited.LastCheckedAt = contracts::Time{};
  edited.MacAddress = "02-00-00-00-00-07";
  nodeForm form = nodeFormFor(edited, kFormToday);
  form.region = " 东京 ";
  const NodeRecord node = saved(form, edited);
  EXPECT_EQ(node.ID, "7");
  EXPECT_EQ(node.LastLatencyMs, 123);
  EXPECT_EQ(node.LastHealth, "正常");
  EXPECT_EQ(node.Region, "东京");
  EXPECT_EQ(node.MacAddress, "02-00-00-00-00-07");
  EXPECT_EQ(node.UdpCapable, 0);
  EXPECT_EQ(node.StatusShort, "");
  EXPECT_FALSE(node.LastCheckedAt.has_value());
}

TEST(NodeSave, BadInputIsRefusedOrReadWhole) {
  nodeForm longRegion = socksForm();
  longRegion.region = std::string(10000, 'r');
  EXPECT_EQ(saved(longRegion).Region.size(), 10000u);

  // A line break inside a field would make a second line: never a node of part of the form.
  nodeForm lineBreak = socksForm();
  // With both a carriage return and a separator, the separator check wins; with only the line
  // break, the reader refuses with its general message.
  lineBreak.password = "ab\rcd|x";
  EXPECT_EQ(refusal(lineBreak), "主机、账号、密码和模拟器编号不能包含“|”。");
  lineBreak.password = "ab\rcd";
  EXPECT_EQ(refusal(lineBreak), "节点参数无效，请检查填写内容。");
  lineBreak.password = "ab\ncd";
  EXPECT_EQ(refusal(lineBreak), "节点参数无效，请检查填写内容。");

  nodeForm nul = socksForm();
  // Twelve characters: the NUL and an x follow the address. Only the refusal is checked, not its
  // message.
  nul.host = std::string("192.0.2.10\0x", 12);
  EXPECT_FALSE(saveNodeForm(nul, std::nullopt).ok());

  nodeForm hugeHost = socksForm();
  // A 1 MiB host is refused by the reader as an invalid host or port.
  hugeHost.host = std::string(1 << 20, 'a');
  EXPECT_EQ(refusal(hugeHost), "主机或端口无效。");
}

}  // namespace
}  // namespace talvex::ui
