// The card settings: the running test, the .vmx rewrite (line ends, indentation, key case,
// comments, nothing written when nothing changes), the write's failures, the read-back texts and
// the VirtualBox card change.
#include "vm/detail/nic_settings.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "vm/guest_host.hpp"

namespace talvex::vm::detail {
namespace {

using test::GuestHost;

// A status counts as running only when its whole text, after trimming blanks and in any case, is
// one of the known running words. Extra words ("running later") and a doubled inner blank
// ("powered  on") therefore read as stopped, and so does the empty status.
TEST(VMRunning, StatusTexts) {
  const struct {
    const char* status;
    bool running;
  } cases[] = {
      {"运行中", true},       {"正在运行", true},     {"已停止", false},    {"on", true},
      {" ON ", true},         {"Running", true},      {"started", true},    {"PoweredOn", true},
      {"Powered On", true},   {"powered  on", false}, {"powered off", false}, {"off", false},
      {"running later", false}, {"", false},          {"stopped", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vmRunning(c.status), c.running) << c.status;
}

// The wanted settings as appended lines, from the `from`-th on.
std::string wantedBlock(int card, int vmnet, const std::string& mac, const std::string& end, std::size_t from = 0) {
  std::string text;
  const std::vector<VMXKV> wanted = vmxNetworkSettings(card, vmnet, mac);
  // Each setting is written as `key = "value"` followed by `end`. Passing from=1 drops the first
  // wanted setting, so a case can supply its own variant of that line.
  for (std::size_t i = from; i < wanted.size(); ++i) text += wanted[i].Key + " = \"" + wanted[i].Value + "\"" + end;
  return text;
}

// Every line of `lines` behind a "#", some indented.
std::string commented(const std::string& lines) {
  std::string out;
  for (std::string_view line : contracts::Split(lines, "\n")) {
    // The prefix depends on whether the text built so far has an odd length, so the lines get a
    // mix of "#" and "  #" depending on their lengths. Empty pieces from the split are skipped.
    if (!line.empty()) out += (out.size() % 2 ? "  #" : "#") + std::string(line) + "\n";
  }
  return out;
}

// Traced rules: missing keys are appended after a single line end, and an empty file first gets
// one. Extra trailing blank lines collapse to one. Commented-out keys do not count as present. A
// value compares equal without its quotes and surrounding blanks, but the case of its letters
// matters, so "true" is rewritten to "TRUE" in place.
TEST(SetVMXKeysInPlace, Rewrites) {
  const std::string mac = "00:50:56:2A:00:05";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    bool changed;
  } cases[] = {
      {"NoCardAppendsCardZero", "config.version = \"8\"\n", "config.version = \"8\"\n" + wantedBlock(0, 2, mac, "\n"),
       true},
      {"EmptyFileGetsALeadingLineEnd", "", "\n" + wantedBlock(0, 2, mac, "\n"), true},
      {"TrailingLineEndsCollapseToOne", "a = \"1\"\r\n\r\n\r\n", "a = \"1\"\r\n" + wantedBlock(0, 2, mac, "\r\n"), true},
      {"CommentedKeysAreAppended", commented(wantedBlock(0, 2, mac, "\n")),
       commented(wantedBlock(0, 2, mac, "\n")) + wantedBlock(0, 2, mac, "\n"), true},
      {"ExactValuesUnchanged", wantedBlock(0, 2, mac, "\n"), wantedBlock(0, 2, mac, "\n"), false},
      {"QuotesAndBlanksAroundTheValueDoNotCount",
       "ethernet0.present =   TRUE  \n" + wantedBlock(0, 2, mac, "\n", 1),
       "ethernet0.present =   TRUE  \n" + wantedBlock(0, 2, mac, "\n", 1), false},
      {"CaseOfTheValueCounts", "ethernet0.present = \"true\"\n" + wantedBlock(0, 2, mac, "\n", 1),
       wantedBlock(0, 2, mac, "\n"), true},
  };
  for (const auto& c : cases) {
    // The end for appended lines follows the file: "\r\n" as soon as one appears anywhere in it,
    // otherwise "\n".
    const VMXRewrite rewrite = setVMXKeysInPlace(c.before, vmxNetworkSettings(0, 2, mac),
                                                 c.before.find("\r\n") != std::string::npos ? "\r\n" : "\n");
    EXPECT_EQ(rewrite.text, c.after) << c.name;
    EXPECT_EQ(rewrite.changed, c.changed) << c.name;
  }
}

// A rewritten line keeps its leading indentation, the case of its key and its own line end; "\n"
// survives even though "\r\n" is passed. Blanks around "=" and after the value are normalised.
// Keys not found are appended in the order vmxNetworkSettings gives, using the passed end. With an
// empty MAC, no address keys are involved.
TEST(SetVMXKeysInPlace, KeepsLineEndIndentationAndKeyCaseOfRewrittenLines) {
  const std::string before =
      "config.version = \"8\"\r\n"
      "\t  Ethernet0.ConnectionType=\"nat\"  \r\n"
      "ETHERNET0.VNET = VMnet8\n"
      "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\r\n";
  const VMXRewrite rewrite = setVMXKeysInPlace(before, vmxNetworkSettings(0, 3, ""), "\r\n");
  EXPECT_TRUE(rewrite.changed);
  EXPECT_EQ(rewrite.text,
            "config.version = \"8\"\r\n"
            "\t  Ethernet0.ConnectionType = \"custom\"\r\n"
            "ETHERNET0.VNET = \"VMnet3\"\n"
            "ethernet0.generatedAddress = \"00:0c:29:aa:bb:cc\"\r\n"
            "ethernet0.present = \"TRUE\"\r\n"
            "ethernet0.displayName = \"TALVEX-VMnet3\"\r\n"
            "ethernet0.connected = \"TRUE\"\r\n"
            "ethernet0.startConnected = \"TRUE\"\r\n");
}

// Duplicates are not collapsed: each line carrying the key gets the new value.
TEST(SetVMXKeysInPlace, EveryLineOfARepeatedKeyIsSet) {
  const VMXRewrite rewrite =
      setVMXKeysInPlace("ethernet0.vnet = \"VMnet8\"\nethernet0.vnet = \"VMnet9\"\n", {{"ethernet0.vnet", "VMnet2"}}, "\n");
  EXPECT_EQ(rewrite.text, "ethernet0.vnet = \"VMnet2\"\nethernet0.vnet = \"VMnet2\"\n");
}

class VMXWrite : public ::testing::Test {
 protected:
  GuestHost guest_;
  // guest_ is declared first, so it is constructed before this initializer asks it for the path.
  std::string path_ = guest_.vmx("box");
};

// Card choice, traced: the card whose "present" is TRUE wins over a lower card that is FALSE. With
// no ethernet keys the card is 0. Otherwise the lowest card number named by any key is used, even
// one marked not present, so 2 beats 3.
TEST_F(VMXWrite, CardIndexPicksThePresentCard) {
  const struct {
    const char* name;
    std::string vmx;
    std::string wantKey;
  } cases[] = {
      {"CardOnePresentCardZeroNot", "ethernet0.present = \"FALSE\"\nethernet1.present = \"TRUE\"\n", "ethernet1.vnet"},
      {"NoEthernetKeys", "config.version = \"8\"\n", "ethernet0.vnet"},
      {"LowestCardOfAnyKey", "ethernet3.virtualDev = \"e1000\"\nethernet2.present = \"FALSE\"\n", "ethernet2.vnet"},
  };
  for (const auto& c : cases) {
    test::FakeHost::Write(path_, c.vmx);
    ASSERT_TRUE(writeVMXNetwork(guest_.system(), path_, 4, "").ok()) << c.name;
    const std::string after = guest_.Read(path_);
    EXPECT_NE(after.find(c.wantKey + " = \"VMnet4\""), std::string::npos) << c.name << ":\n" << after;
    EXPECT_TRUE(verifyVMXNetwork(guest_.system(), path_, 4, "").OK) << c.name;
  }
}

// The first change copies the untouched file to ".talvex-bak" through a write. The .vmx itself is
// only ever replaced, never written, so `written` holds just the backup path while `replaced`
// lists the .vmx twice. The second change leaves the existing backup as it was.
TEST_F(VMXWrite, BacksUpOnceBeforeTheFirstChangeAndNeverAgain) {
  test::FakeHost::Write(path_, "original = \"1\"\n");
  ASSERT_TRUE(writeVMXNetwork(guest_.system(), path_, 2, "00:50:56:2A:00:05").ok());
  EXPECT_EQ(guest_.Read(path_ + ".talvex-bak"), "original = \"1\"\n");
  ASSERT_TRUE(writeVMXNetwork(guest_.system(), path_, 3, "00:50:56:2A:00:05").ok());
  EXPECT_EQ(guest_.Read(path_ + ".talvex-bak"), "original = \"1\"\n");
  EXPECT_EQ(guest_.written, (std::vector<std::string>{path_ + ".talvex-bak"}));
  EXPECT_EQ(guest_.replaced, (std::vector<std::string>{path_, path_}));
}

// When every wanted value is already there, the file is neither backed up nor replaced.
TEST_F(VMXWrite, UnchangedWritesNothingAndMakesNoBackup) {
  test::FakeHost::Write(path_, wantedBlock(0, 2, "00:50:56:2A:00:05", "\n"));
  ASSERT_TRUE(writeVMXNetwork(guest_.system(), path_, 2, "00:50:56:2A:00:05").ok());
  EXPECT_TRUE(guest_.written.empty());
  EXPECT_TRUE(guest_.replaced.empty());
  EXPECT_FALSE(talvex::test::Exists(path_ + ".talvex-bak"));
}

// Each failure gets its own message prefix, and read errors append the host's open error text. A
// failed backup write or a failed replace both leave the .vmx with its old content.
TEST_F(VMXWrite, Failures) {
  test::FakeHost::Write(path_, "a = \"1\"\n");
  const std::string folder = guest_.host.vmFolder();
  const std::string missing = guest_.vmx("missing");
  guest_.host.unreadable.insert(guest_.vmx("locked"));
  test::FakeHost::Write(guest_.vmx("locked"), "a = \"1\"\n");
  // An empty path and a folder path fail before any read.
  EXPECT_EQ(writeVMXNetwork(guest_.system(), "", 2, "").error().message(), "找不到该虚拟机的 .vmx 文件");
  EXPECT_EQ(writeVMXNetwork(guest_.system(), folder, 2, "").error().message(), ".vmx 路径不是文件");
  EXPECT_EQ(writeVMXNetwork(guest_.system(), guest_.vmx("locked"), 2, "").error().message(),
            "读取 .vmx 失败：open " + guest_.vmx("locked") + ": denied");
  EXPECT_TRUE(writeVMXNetwork(guest_.system(), missing, 2, "").error().message().starts_with("读取 .vmx 失败："));

  guest_.failWrite = true;
  EXPECT_EQ(writeVMXNetwork(guest_.system(), path_, 2, "").error().message(), "备份 .vmx 失败：open: disk full");
  EXPECT_EQ(guest_.Read(path_), "a = \"1\"\n");
  guest_.failWrite = false;

  guest_.failReplace = true;
  EXPECT_EQ(writeVMXNetwork(guest_.system(), path_, 2, "").error().message(),
            "写入 .vmx 失败：ReplaceFileW: access denied");
  EXPECT_EQ(guest_.Read(path_), "a = \"1\"\n");
}

// Read-back compares the connection type, the network name and, when a MAC is given, the address
// type and address. The comparison ignores case and surrounding blanks or quotes. Keys that are
// missing read as empty. Each mismatch is shown as key="value" with the wanted value, the
// mismatches are joined with a full-width semicolon, and backslashes and tabs in values are
// escaped.
TEST_F(VMXWrite, ReadBackTexts) {
  const struct {
    const char* name;
    std::string vmx;
    std::string mac;
    VMNetworkOutcome want;
  } cases[] = {
      {"Passes", "ethernet0.connectionType = \"CUSTOM\"\nethernet0.vnet = \" vmnet2 \"\n", "", {true, ""}},
      {"PassesWithMac",
       "ethernet0.connectionType = custom\nethernet0.vnet = VMnet2\nethernet0.addressType = Static\n"
       "ethernet0.address = 00:50:56:2a:00:05\n",
       "00:50:56:2A:00:05",
       {true, ""}},
      {"OneMismatch", "ethernet0.connectionType = \"nat\"\nethernet0.vnet = \"VMnet2\"\n", "",
       {false, "回读 .vmx 校验不一致：ethernet0.connectionType=\"nat\"（期望 \"custom\"）"}},
      {"MissingKeysAreEmptyJoinedBySemicolon", "ethernet1.present = \"TRUE\"\n", "00:50:56:2A:00:05",
       {false,
        "回读 .vmx 校验不一致：ethernet1.connectionType=\"\"（期望 \"custom\"）；ethernet1.vnet=\"\"（期望 \"VMnet2\"）；"
        "ethernet1.addressType=\"\"（期望 \"static\"）；ethernet1.address=\"\"（期望 \"00:50:56:2A:00:05\"）"}},
      {"SpecialCharactersEscaped", "ethernet0.connectionType = \"a\\b\tc\"\nethernet0.vnet = \"VMnet2\"\n", "",
       {false, "回读 .vmx 校验不一致：ethernet0.connectionType=\"a\\\\b\\tc\"（期望 \"custom\"）"}},
  };
  for (const auto& c : cases) {
    test::FakeHost::Write(path_, c.vmx);
    EXPECT_EQ(verifyVMXNetwork(guest_.system(), path_, 2, c.mac), c.want) << c.name;
  }
  guest_.host.unreadable.insert(path_);
  EXPECT_EQ(verifyVMXNetwork(guest_.system(), path_, 2, ""),
            (VMNetworkOutcome{false, "回读 .vmx 失败：open " + path_ + ": denied"}));
}

// The rewrite and read-back of 100,000 lines must finish within 20 seconds.
TEST_F(VMXWrite, AHundredThousandLineFileIsRewrittenAndReadsBack) {
  std::string big;
  big.reserve(100000 * 32);
  for (int i = 0; i < 100000; ++i) big += "setting" + std::to_string(i) + " = \"value\"\r\n";
  big += "ethernet0.connectionType = \"nat\"\r\n";
  test::FakeHost::Write(path_, big);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(writeVMXNetwork(guest_.system(), path_, 2, "00:50:56:2A:00:05").ok());
  EXPECT_TRUE(verifyVMXNetwork(guest_.system(), path_, 2, "00:50:56:2A:00:05").OK);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const std::string after = guest_.Read(path_);
  // The cut of 35 characters covers the 34-character connectionType line plus the final "\n"
  // before it. Everything else in the original text must survive unchanged at the start of the new
  // file.
  EXPECT_TRUE(after.starts_with(big.substr(0, big.size() - 35)));
  EXPECT_NE(after.find("ethernet0.connectionType = \"custom\"\r\n"), std::string::npos);
}

class VirtualBoxNIC : public ::testing::Test {
 protected:
  // A stopped VirtualBox VM whose status text vmRunning reads as not running.
  contracts::VMInstance box() const {
    contracts::VMInstance vm;
    vm.ID = "0a1b2c3d-0000-1111-2222-333344445555";
    vm.Name = "Box";
    vm.Provider = "virtualbox";
    vm.Status = "已停止";
    return vm;
  }
  // Counts only the runs that would change the VM, so the tests can prove that refused cases touch
  // nothing.
  std::size_t modifyRuns() const {
    std::size_t count = 0;
    for (const test::ScriptedRun& run : guest_.host.runner->runs()) {
      count += !run.arguments.empty() && run.arguments.front() == "modifyvm" ? 1 : 0;
    }
    return count;
  }
  // The exact modifyvm call expected: NIC 1 set to host-only on the adapter name taken from the
  // first "Name:" line of the host-only list below.
  const std::vector<std::string> modify_ = {"modifyvm", "0a1b2c3d-0000-1111-2222-333344445555", "--nic1", "hostonly",
                                            "--hostonlyadapter1", "VirtualBox Host-Only Ethernet Adapter #2"};
  GuestHost guest_;
};

// Checks in order, each tried only once the one before it passes: VBoxManage must be installed,
// the VM must be stopped, and a host-only adapter with a non-blank name must be listed. A failing
// modifyvm reports its output without the trailing line end, or "exit status 1" when it printed
// nothing.
TEST_F(VirtualBoxNIC, Outcomes) {
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()),
            (VMNetworkOutcome{false, "未找到 VBoxManage.exe，无法自动改 VirtualBox 网卡"}));
  guest_.host.InstallVBoxManage();
  contracts::VMInstance running = box();
  running.Status = "运行中";
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), running),
            (VMNetworkOutcome{false, "虚拟机运行中：请先关机，再点「一键配置虚拟机IP」（节点已保留，网卡未修改）"}));
  EXPECT_EQ(modifyRuns(), 0u);

  const std::string noAdapter = "宿主机没有可用的 VirtualBox host-only 网卡（请先在 VirtualBox 里创建）";
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()), (VMNetworkOutcome{false, noAdapter}));  // tool fails
  // A "Name:" line with only blanks after it gives no adapter.
  guest_.host.runner->Answer(test::kVBoxManage, {"list", "hostonlyifs"}, "Name:   \r\nGUID: x\r\n");
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()), (VMNetworkOutcome{false, noAdapter}));
  EXPECT_EQ(modifyRuns(), 0u);

  guest_.host.runner->Answer(test::kVBoxManage, {"list", "hostonlyifs"},
                             "Name:            VirtualBox Host-Only Ethernet Adapter #2\r\nGUID: x\r\n\r\n"
                             "NAME: Second\r\n");
  guest_.host.runner->Answer(test::kVBoxManage, modify_, "VBoxManage.exe: error: The machine is locked\r\n", false);
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()),
            (VMNetworkOutcome{false, "VBoxManage modifyvm 失败：VBoxManage.exe: error: The machine is locked"}));
  guest_.host.runner->Answer(test::kVBoxManage, modify_, "", false);
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()),
            (VMNetworkOutcome{false, "VBoxManage modifyvm 失败：exit status 1"}));
  guest_.host.runner->Answer(test::kVBoxManage, modify_, "");
  EXPECT_EQ(configureVirtualBoxNIC(guest_.system(), box()),
            (VMNetworkOutcome{true, "网卡已设为 host-only（VirtualBox Host-Only Ethernet Adapter #2）"}));
}

// The name comes from the first line that starts, after blanks, with "name:" in any case and
// carries a non-blank value. A later line is used when an earlier one is empty. "name:" inside a
// line and "Names:" do not count.
TEST_F(VirtualBoxNIC, FirstHostOnlyAdapterName) {
  const struct {
    const char* output;
    const char* want;
  } cases[] = {
      {"", ""},
      {"GUID: name: x\n", ""},
      {"  name:  vboxnet0  \nName: vboxnet1\n", "vboxnet0"},
      {"Name:\nName: b\n", "b"},
      {"Names: c\n", ""},
  };
  guest_.host.InstallVBoxManage();
  for (const auto& c : cases) {
    guest_.host.runner->Answer(test::kVBoxManage, {"list", "hostonlyifs"}, c.output);
    EXPECT_EQ(firstHostOnlyAdapterName(guest_.system(), test::kVBoxManage), c.want) << c.output;
  }
}

}  // namespace
}  // namespace talvex::vm::detail
