// The one-click host set-up and the DHCP restart on Windows (Wine in the win64 build): the system's
// runner starts fake netsh and sc planted in a folder of their own, and vmnetdhcp.conf is swapped in
// by the platform's file replacement.
#include "vm/host_network.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_tool.hpp"
#include "support/temp_folder.hpp"
#include "vm/detail/vmnet_dhcp.hpp"

namespace talvex::vm {
namespace {

// The same name appears in the interface list and in netsh's name= argument.
constexpr const char* kVMnet1 = "VMware Network Adapter VMnet1";
// kStopPending makes the restart keep querying; kStopped lets it go on to start.
constexpr const char* kStopPending = "SERVICE_NAME: VMnetDHCP\r\n        STATE              : 3  STOP_PENDING\r\n";
constexpr const char* kStopped = "SERVICE_NAME: VMnetDHCP\r\n        STATE              : 1  STOPPED\r\n";

class WinHostNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_.Plant("netsh.exe");
    tools_.Plant("sc.exe");
    // Any call without a scripted answer gets an empty default step, so it still runs and is
    // recorded.
    tools_.AnswerOtherwise({});
  }

  // root_ is what system() returns for PROGRAMDATA, so this is the file ConfigureGateway edits.
  std::string dhcpPath() const { return root_.File("VMware\\vmnetdhcp.conf"); }

  // The host's runner and files; the test's tool folder, %PROGRAMDATA%, interface list and address.
  System system() {
    System system = HostSystem();
    system.systemToolFolder = tools_.Folder();
    system.environmentVariable = [folder = root_.Text()](std::string_view name) {
      return name == "PROGRAMDATA" ? folder : std::string();
    };
    // The address changes only after netsh has been called with eight arguments and "ipv4" second.
    // A second ConfigureGateway therefore sees the gateway already set, which is what lets it skip
    // netsh.
    system.listInterfaces = [this]() -> contracts::Result<std::vector<platform::NetworkInterface>> {
      // netsh set the gateway address once it was asked to.
      std::string address = "192.168.170.77";
      for (const talvex::test::FakeCall& call : tools_.Calls()) {
        if (call.tool == "netsh.exe" && call.arguments.size() == 8 && call.arguments[1] == "ipv4") address = "192.168.170.1";
      }
      return std::vector<platform::NetworkInterface>{{.index = 7, .friendlyName = kVMnet1, .ipv4 = {address}}};
    };
    return system;
  }

  // Argument lists are returned in call order, so a test can compare the exact sequence.
  std::vector<std::vector<std::string>> callsOf(std::string_view tool) const {
    std::vector<std::vector<std::string>> out;
    for (const talvex::test::FakeCall& call : tools_.Calls()) {
      if (call.tool == tool) out.push_back(call.arguments);
    }
    return out;
  }

  talvex::test::TempFolder root_{"vmnet-win"};
  talvex::test::FakeToolFolder tools_;
};

TEST_F(WinHostNetwork, ConfigureTwiceTheSecondWritesNothing) {
  std::filesystem::create_directories(talvex::test::PathOf(dhcpPath()).parent_path());
  // The router is .2 and there is no DNS line, so the first run has to change both.
  const std::string before =
      "subnet 192.168.170.0 netmask 255.255.255.0 {\r\nrange 192.168.170.128 192.168.170.254;\r\n"
      "option routers 192.168.170.2;\r\n}\r\n";
  talvex::test::WriteFile(dhcpPath(), before);
  // The first query already reports STOPPED, which keeps the sc sequence to stop, one query,
  // start.
  tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMnetDHCP"}, {{kStopped}});

  const GatewayConfiguration first = ConfigureGateway(system(), "192.168.170");
  ASSERT_TRUE(first.status.ok()) << first.status.error().message();
  EXPECT_TRUE(first.state.Configured);
  const std::string after = talvex::test::ReadFile(dhcpPath());
  // The DNS line goes in right after the subnet opening, with a four-space indent and a bare \n
  // while the other lines keep \r\n. The router is rewritten to .1.
  EXPECT_EQ(after,
            "subnet 192.168.170.0 netmask 255.255.255.0 {\r\n    option domain-name-servers 192.168.170.1;\n"
            "range 192.168.170.128 192.168.170.254;\r\noption routers 192.168.170.1;\r\n}\r\n");
  EXPECT_EQ(talvex::test::ReadFile(dhcpPath() + ".talvex-bak"), before);
  // No .tmp file is left behind by the file replacement.
  EXPECT_FALSE(talvex::test::Exists(dhcpPath() + ".tmp"));
  EXPECT_EQ(callsOf("netsh.exe"),
            (std::vector<std::vector<std::string>>{{"interface", "ipv4", "set", "address", std::string("name=") + kVMnet1,
                                                    "source=static", "addr=192.168.170.1", "mask=255.255.255.0"}}));
  EXPECT_EQ(callsOf("sc.exe"), (std::vector<std::vector<std::string>>{
                                   {"stop", "VMnetDHCP"}, {"query", "VMnetDHCP"}, {"start", "VMnetDHCP"}}));

  // The modification time and the call count are taken now, so the second run can be shown to
  // change neither.
  const auto modified = platform::ModifiedAt(dhcpPath());
  const std::size_t calls = tools_.Calls().size();
  const GatewayConfiguration second = ConfigureGateway(system(), "192.168.170");
  ASSERT_TRUE(second.status.ok()) << second.status.error().message();
  EXPECT_TRUE(second.state.Notes.empty());
  EXPECT_EQ(talvex::test::ReadFile(dhcpPath()), after);
  EXPECT_EQ(platform::ModifiedAt(dhcpPath()), modified);
  // Neither netsh nor sc runs a second time.
  EXPECT_EQ(tools_.Calls().size(), calls) << "no tool ran the second time";
}

TEST_F(WinHostNetwork, RestartWaitsUntilTheServiceStopped) {
  // Two STOP_PENDING answers and then STOPPED give three queries between stop and start.
  tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMnetDHCP"},
                {{kStopPending}, {kStopPending}, {kStopped}});
  ASSERT_TRUE(detail::restartVMwareDHCP(system()).ok());
  EXPECT_EQ(callsOf("sc.exe"), (std::vector<std::vector<std::string>>{{"stop", "VMnetDHCP"},
                                                                      {"query", "VMnetDHCP"},
                                                                      {"query", "VMnetDHCP"},
                                                                      {"query", "VMnetDHCP"},
                                                                      {"start", "VMnetDHCP"}}));
}

TEST_F(WinHostNetwork, RestartWithBothNamesFailingGivesTheLastError) {
  // Each query and start under either service name fails. Stop has no entry here and falls to the
  // default answer.
  tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMnetDHCP"}, {{.output = "", .exitCode = 1060}});
  tools_.Answer("sc.exe", std::vector<std::string>{"query", "VMware DHCP Service"}, {{.output = "", .exitCode = 1060}});
  tools_.Answer("sc.exe", std::vector<std::string>{"start", "VMnetDHCP"}, {{.output = "first\r\n", .exitCode = 1060}});
  tools_.Answer("sc.exe", std::vector<std::string>{"start", "VMware DHCP Service"},
                {{.output = "[SC] StartService: OpenService FAILED 1060\r\n", .exitCode = 1060}});
  const contracts::Status status = detail::restartVMwareDHCP(system());
  ASSERT_FALSE(status.ok());
  // The error carries the second name's start output with its trailing CRLF removed. The first
  // name's "first" output does not appear in it.
  EXPECT_EQ(status.error().message(), "sc start VMware DHCP Service 失败：[SC] StartService: OpenService FAILED 1060");
  // Six calls in all, which fits stop, query and start tried once under each of the two names.
  EXPECT_EQ(callsOf("sc.exe").size(), 6u);
}

}  // namespace
}  // namespace talvex::vm
