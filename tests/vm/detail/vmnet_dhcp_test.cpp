// VMware's DHCP file: its location, subnet blocks, the address test, the one-time backup and the
// service restart.
#include "vm/detail/vmnet_dhcp.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "vm/network_host.hpp"

namespace talvex::vm::detail {
namespace {

using namespace std::chrono_literals;
using test::Failed;
using test::Succeeded;

// A comparable copy of one parsed subnet block. Its views become strings, and the defaulted ==
// lets EXPECT_EQ compare and print whole lists.
struct Block {
  std::string network, mask, body;
  bool closed;
  friend bool operator==(const Block&, const Block&) = default;
};

std::vector<Block> blocksOf(std::string_view text) {
  std::vector<Block> out;
  for (const SubnetBlock& block : subnetBlocks(text)) {
    // body() takes the same text that was parsed, so the block appears to hold positions in that
    // text rather than the body itself.
    out.push_back({std::string(block.network), std::string(block.mask), std::string(block.body(text)), block.closed()});
  }
  return out;
}

// A block needs lowercase "subnet" at a line start, dotted network and mask with 1 to 3 digit
// octets, and any whitespace (line breaks included) before "{". Every brace counts, even inside
// comments or quotes. An extra "{" therefore leaves the block unclosed with an empty body, and a
// quoted "}" ends it early. Subnets inside a body are reported as blocks of their own, and stray
// "}" before a block are ignored.
TEST(SubnetBlocks, CountsEveryBraceAndKeepsUnclosedOnes) {
  const struct {
    const char* name;
    std::string_view text;
    std::vector<Block> want;
  } cases[] = {
      {"Plain", "subnet 192.168.1.0 netmask 255.255.255.0 {\n x;\n}\n",
       {{"192.168.1.0", "255.255.255.0", "\n x;\n", true}}},
      {"SpacesAndLinesBetween", "\n\n  subnet\t1.2.3.0 \n netmask 255.0.0.0\n{a}",
       {{"1.2.3.0", "255.0.0.0", "a", true}}},
      {"Nested", "subnet 1.1.1.0 netmask 255.255.255.0 {\n host a { x; }\n}\n",
       {{"1.1.1.0", "255.255.255.0", "\n host a { x; }\n", true}}},
      {"BraceInCommentCounts", "subnet 1.1.1.0 netmask 255.255.255.0 {\n# {\n}\n",
       {{"1.1.1.0", "255.255.255.0", "", false}}},
      {"ClosingBraceInQuotesCounts", "subnet 1.1.1.0 netmask 255.255.255.0 {\n option x \"}\";\n}\n",
       {{"1.1.1.0", "255.255.255.0", "\n option x \"", true}}},
      {"Unclosed", "subnet 1.1.1.0 netmask 255.255.255.0 {\n", {{"1.1.1.0", "255.255.255.0", "", false}}},
      {"SubnetInsideABody", "subnet 1.1.1.0 netmask 255.255.255.0 {\nsubnet 2.2.2.0 netmask 255.255.255.0 {\n}\n}\n",
       {{"1.1.1.0", "255.255.255.0", "\nsubnet 2.2.2.0 netmask 255.255.255.0 {\n}\n", true},
        {"2.2.2.0", "255.255.255.0", "\n", true}}},
      {"StrayClosingBraceBefore", "}\n}\nsubnet 1.1.1.0 netmask 255.255.255.0 {}\n", {{"1.1.1.0", "255.255.255.0", "", true}}},
      {"NotAtLineStart", "# subnet 1.1.1.0 netmask 255.255.255.0 {}\n", {}},
      {"FourDigitOctet", "subnet 1111.1.1.0 netmask 255.255.255.0 {}\n", {}},
      {"NoBrace", "subnet 1.1.1.0 netmask 255.255.255.0;\n", {}},
      {"CaseMatters", "SUBNET 1.1.1.0 netmask 255.255.255.0 {}\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(blocksOf(c.text), c.want) << c.name;
}

// Each unit is repeated to at least 10 MiB (10u << 20 bytes), and every parse must finish within
// 10 seconds. The units target unclosed blocks, blank lines, bare "subnet" words and runs of "{".
TEST(SubnetBlocks, TenMebibytesInLinearTime) {
  const struct {
    const char* name;
    std::string unit;
  } cases[] = {
      {"UnclosedBlocks", "subnet 10.0.0.0 netmask 255.255.255.0 {\n"},
      {"BlankLines", "\n \n\t\n"},
      {"SubnetWordsOnly", "subnet \n"},
      {"OpenBraces", "{{{{{{{{\n"},
  };
  for (const auto& c : cases) {
    std::string text;
    while (text.size() < 10u << 20) text += c.unit;
    const auto start = std::chrono::steady_clock::now();
    (void)subnetBlocks(text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name << ": quadratic in the text";
  }
}

TEST(IpInSubnet, DottedAddressesOnly) {
  const struct {
    const char *address, *network, *mask;
    bool want;
  } cases[] = {
      {"192.168.170.1", "192.168.170.0", "255.255.255.0", true},
      {"192.168.171.1", "192.168.170.0", "255.255.255.0", false},
      {"10.9.8.7", "10.0.0.0", "255.0.0.0", true},
      {"192.168.170.256", "192.168.170.0", "255.255.255.0", false},
      {"192.168.170", "192.168.170.0", "255.255.255.0", false},
      {"192.168.170.1", "192.168.170.0", "255.255.255", false},
      {"192.168.170.0001", "192.168.170.0", "255.255.255.0", false},
      {"a.b.c.d", "192.168.170.0", "255.255.255.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ipInSubnet(c.address, c.network, c.mask), c.want) << c.address;
}

// The ProgramData file wins when it exists. Otherwise the all-users "VMware\vmnetdhcp.conf" is
// used, including when the ProgramData variable is cleared. With neither file the result is an
// empty path.
TEST(VmxdhcpConfPath, ProgramDataThenAllUsersProfile) {
  test::NetworkHost host;
  EXPECT_EQ(vmxdhcpConfPath(host.system()), "") << "no file";
  const std::string inAllUsers = platform::JoinPath(platform::JoinPath(host.allUsers(), "VMware"), "vmnetdhcp.conf");
  test::NetworkHost::Write(inAllUsers, "x");
  EXPECT_EQ(vmxdhcpConfPath(host.system()), inAllUsers);
  host.WriteDhcp("y");
  EXPECT_EQ(vmxdhcpConfPath(host.system()), host.dhcpPath());
  host.programDataVariable.clear();
  EXPECT_EQ(vmxdhcpConfPath(host.system()), inAllUsers);
}

// An existing folder at the ProgramData path is not taken as the file.
TEST(VmxdhcpConfPath, AFolderOfThatNameIsNoFile) {
  test::NetworkHost host;
  std::filesystem::create_directories(talvex::test::PathOf(host.dhcpPath()));
  EXPECT_EQ(vmxdhcpConfPath(host.system()), "");
}

// The first call copies the file to ".talvex-bak". A later call still succeeds but leaves that
// copy as it was.
TEST(BackupOnce, CopiesOnceAndNeverOverwrites) {
  test::NetworkHost host;
  host.WriteDhcp("first");
  const System system = host.system();
  ASSERT_TRUE(backupOnce(system, host.dhcpPath()).ok());
  host.WriteDhcp("second");
  ASSERT_TRUE(backupOnce(system, host.dhcpPath()).ok());
  EXPECT_EQ(talvex::test::ReadFile(host.dhcpPath() + ".talvex-bak"), "first");
}

// Without a source the call fails and creates no backup file.
TEST(BackupOnce, AMissingSourceFails) {
  test::NetworkHost host;
  EXPECT_FALSE(backupOnce(host.system(), host.dhcpPath()).ok());
  EXPECT_FALSE(talvex::test::Exists(host.dhcpPath() + ".talvex-bak"));
}

// `sc query` answers for VMnetDHCP, in turn (the last again); `sc start` answers per service.
struct ScScript {
  // Must hold at least one answer: the handler indexes with size() - 1.
  std::vector<platform::ChildProcessResult> queries;
  platform::ChildProcessResult startVMnetDHCP = Succeeded();
  platform::ChildProcessResult startVMwareDHCP = Succeeded();
};

// Builds `sc query` output whose STATE line carries the given number and word, as the restart's
// polling reads it.
platform::ChildProcessResult stateOutput(int number, const char* word) {
  return Succeeded("\r\nSERVICE_NAME: VMnetDHCP\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
                   "        STATE              : " + std::to_string(number) + "  " + word + "\r\n");
}

// Traced timing: the queries in "PendingTwice" happen at 0, 250 and 500 ms, so polling is 250 ms
// apart. A service that never reports STOPPED, or shows no state line, is queried 41 times and
// started at 10 s. A failed query starts at once. When both service names fail, the last name's
// trimmed output is reported, or the run's own error when there is no output.
TEST(RestartVMwareDHCP, WaitsForStoppedBeforeStarting) {
  const auto pending = stateOutput(3, "STOP_PENDING");
  const auto stopped = stateOutput(1, "STOPPED");
  const struct {
    const char* name;
    ScScript script;
    std::size_t queries;                       // of VMnetDHCP before its start
    std::chrono::milliseconds startAt;         // by the injected clock
    std::optional<std::string> error;
  } cases[] = {
      {"PendingTwiceThenStopped", {{pending, pending, stopped}}, 3, 500ms, std::nullopt},
      {"StoppedAtOnce", {{stopped}}, 1, 0ms, std::nullopt},
      {"QueryFailsStartAtOnce", {{Failed("[SC] EnumQueryServicesStatus:OpenService FAILED 1060")}}, 1, 0ms, std::nullopt},
      {"NeverStopsStartAtTenSeconds", {{pending}}, 41, 10000ms, std::nullopt},
      {"NoStateLineKeepsAsking", {{Succeeded("garbage")}}, 41, 10000ms, std::nullopt},
      {"BothNamesFailLastError",
       {{Failed()}, Failed("[SC] OpenService FAILED 1060: no such service"), Failed("  [SC] StartService FAILED 5:\r\n\r\nAccess is denied.\r\n")},
       1, 0ms, "sc start VMware DHCP Service 失败：[SC] StartService FAILED 5:\r\n\r\nAccess is denied."},
      {"BothFailWithoutOutputTheRunError", {{Failed()}, Failed(), Failed("", "timed out")}, 1, 0ms,
       "sc start VMware DHCP Service 失败：timed out"},
      {"SecondNameStarts", {{Failed()}, Failed("no"), Succeeded()}, 1, 0ms, std::nullopt},
  };
  for (const auto& c : cases) {
    test::NetworkHost host;
    std::size_t asked = 0;
    std::optional<std::chrono::steady_clock::time_point> startedAt;
    const auto epoch = host.clock;
    // Stops always succeed. Queries for the second service fail, so only VMnetDHCP is polled and
    // counted. The clock is read when VMnetDHCP is started, which gives the wait measured from
    // `epoch`.
    host.runner->Handle([&](const test::ToolRun& run) {
      EXPECT_EQ(run.program, "sc.exe") << c.name;
      const std::string& verb = run.arguments.at(0);
      const std::string& service = run.arguments.at(1);
      if (verb == "stop") return Succeeded();
      if (verb == "query") {
        if (service != "VMnetDHCP") return Failed();
        // After the last scripted answer, that answer repeats for every further query.
        const auto& answer = c.script.queries[std::min(asked, c.script.queries.size() - 1)];
        ++asked;
        return answer;
      }
      if (service == "VMnetDHCP") {
        startedAt = host.clock;
        return c.script.startVMnetDHCP;
      }
      return c.script.startVMwareDHCP;
    });
    const contracts::Status status = restartVMwareDHCP(host.system());
    EXPECT_EQ(asked, c.queries) << c.name;
    ASSERT_TRUE(startedAt) << c.name;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(*startedAt - epoch), c.startAt) << c.name;
    if (c.error) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error().message(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().message();
    }
  }
}

// Each service is stopped, queried and started before the next name is tried. Because every start
// fails here, both names appear and the restart reports failure.
TEST(RestartVMwareDHCP, StopsQueriesAndStartsEachNameInOrder) {
  test::NetworkHost host;
  host.runner->Handle([](const test::ToolRun& run) {
    return run.arguments.at(0) == "query" ? stateOutput(1, "STOPPED") : Failed("x");
  });
  EXPECT_FALSE(restartVMwareDHCP(host.system()).ok());
  std::vector<std::vector<std::string>> calls;
  for (const test::ToolRun& run : host.runner->runs()) calls.push_back(run.arguments);
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                       {"stop", "VMnetDHCP"},
                       {"query", "VMnetDHCP"},
                       {"start", "VMnetDHCP"},
                       {"stop", "VMware DHCP Service"},
                       {"query", "VMware DHCP Service"},
                       {"start", "VMware DHCP Service"},
                   }));
}

}  // namespace
}  // namespace talvex::vm::detail
