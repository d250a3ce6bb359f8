// Network repair against the fake tool planted as netsh.exe and ipconfig.exe, through the system's
// runner, and the IPv6 value written to the registry of the Wine prefix and read back.
#include "repair/repair.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "contracts/text.hpp"
#include "platform/code_page.hpp"
#include "repair/detail/steps.hpp"
#include "repair/scripted_host.hpp"
#include "support/fake_tool.hpp"
#include "support/missing_peer.hpp"
#include "support/scoped_environment.hpp"
#include "winapi/registry.hpp"

namespace talvex::repair {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using test::kFlushDns;
using test::kWinHttp;
using test::kWinsock;

// Opens the process with only SYNCHRONIZE rights and waits up to `wait` for it to end. A pid that
// can no longer be opened counts as gone, so a process that ended before the check also passes.
// The handle is closed whether or not the wait succeeded.
bool processGoneWithin(std::uint32_t pid, milliseconds wait) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Each test gets a fresh fake tool folder. SetUp plants netsh.exe and ipconfig.exe in it before
// any test calls host().
class RepairWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_.Plant("netsh.exe");
    tools_.Plant("ipconfig.exe");
  }

  // The system's host with the fake tools and a registry writer that only records, so only the
  // test meant for it touches the prefix's registry.
  Host host() {
    // Starts from the system host so the real child-process runner starts the fake tools. Only the
    // tool folder and the registry writer are swapped out.
    Host made = SystemHost();
    made.toolFolder = tools_.Folder();
    made.setMachineDword = [this](std::string_view, std::string_view, std::uint32_t) -> contracts::Status {
      // writes_ counts writer calls, so a test can check how often the IPv6 step wrote.
      ++writes_;
      return {};
    };
    return made;
  }

  talvex::test::FakeToolFolder tools_;
  int writes_ = 0;
};

// Every fake call gets the default answer. Run gives four results: three program steps and the
// IPv6 step. The IPv6 step starts no program and calls the writer once, hence three calls and one
// write.
TEST_F(RepairWinTest, HandsEachToolItsArgumentsInPlanOrder) {
  tools_.AnswerOtherwise({});
  const std::vector<Result> results = repair::Run(host());
  ASSERT_EQ(results.size(), 4u);
  const std::vector<talvex::test::FakeCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].tool, "netsh.exe");
  EXPECT_EQ(calls[0].arguments, kWinsock);
  EXPECT_EQ(calls[1].tool, "netsh.exe");
  EXPECT_EQ(calls[1].arguments, kWinHttp);
  EXPECT_EQ(calls[2].tool, "ipconfig.exe");
  EXPECT_EQ(calls[2].arguments, kFlushDns);
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(Summary(results),
            "1. 重置 Winsock 目录 —— 成功\n"
            "2. 重置 WinHTTP 代理 —— 成功\n"
            "3. 刷新 DNS 缓存 —— 成功\n"
            "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。");
}

// `step` is what the fake netsh answers for the Winsock step only. Every other call gets the
// default answer.
struct ExitCase {
  const char* name;
  talvex::test::FakeStep step;
  std::string line;  // the first summary line
};

class RepairWinExitTest : public RepairWinTest, public ::testing::WithParamInterface<ExitCase> {};

// Exactly three newlines means the summary still has all four lines, so a failing first step does
// not stop the others.
TEST_P(RepairWinExitTest, ReportsTheToolsExitCode) {
  tools_.Answer("netsh.exe", kWinsock, {GetParam().step});
  tools_.AnswerOtherwise({});
  const std::string summary = Summary(repair::Run(host()));
  EXPECT_EQ(summary.substr(0, summary.find('\n')), GetParam().line);
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 3);
}

// With exit code 0, the output with its line breaks trimmed becomes the outcome: "\r\nok\r\n"
// gives "ok". With a nonzero code, the line reports the tool and its exit code, and the tool's own
// text does not appear.
INSTANTIATE_TEST_SUITE_P(
    Codes, RepairWinExitTest,
    ::testing::Values(ExitCase{"ZeroWithOutput", {"\r\nok\r\n"}, "1. 重置 Winsock 目录 —— ok"},
                      ExitCase{"One", {"denied\r\n", 1, "", 1}, "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: 退出码 1"},
                      ExitCase{"TwoHundredFiftyFive", {"", 1, "err\r\n", 255},
                               "1. 重置 Winsock 目录 —— 失败：netsh.exe 执行失败: 退出码 255"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second folder without ipconfig.exe replaces the fixture's folder, so the flush step cannot
// start the tool. Only the two netsh calls reach a fake, and the IPv6 step still reports its
// result.
TEST_F(RepairWinTest, AMissingToolFailsToStartAndTheOthersRun) {
  talvex::test::FakeToolFolder onlyNetsh;
  onlyNetsh.Plant("netsh.exe");
  onlyNetsh.AnswerOtherwise({});
  Host made = host();
  made.toolFolder = onlyNetsh.Folder();
  const std::vector<Result> results = repair::Run(made);
  ASSERT_EQ(results.size(), 4u);
  ASSERT_TRUE(results[2].Err.has_value());
  const std::string expected = "ipconfig.exe 执行失败: 无法启动 " + onlyNetsh.PathOf("ipconfig.exe") + ": ";
  // rfind(expected, 0) == 0 tests for a prefix. The system's error text after the last colon is
  // left unchecked.
  EXPECT_EQ(results[2].Err->message().rfind(expected, 0), 0u) << results[2].Err->message();
  EXPECT_EQ(onlyNetsh.Calls().size(), 2u);
  EXPECT_EQ(results[3].Output, "已关闭 IPv6（重启后生效）。");
}

TEST_F(RepairWinTest, DecodesChineseToolOutputInCodePage936) {
  // A Chinese Windows' console tools write code page 936, the OEM code page there, which the
  // runner decodes. The ctest entry runs this binary in the zh_CN locale, where Wine's is 936 too.
  if (platform::OemCodePage() != platform::kCodePageGbk) {
    TALVEX_SKIP_MISSING_TOOL("zh_CN locale") << ": the OEM code page here is " << platform::OemCodePage()
                                             << ", not 936 (the ctest entry generates the locale with localedef)";
  }
  // The fake answers with raw code page 936 bytes. The check below expects the runner to convert
  // them and drop the surrounding line breaks.
  tools_.Answer("netsh.exe", kWinsock,
                {{"\r\n\xB3\xC9\xB9\xA6\xB5\xD8\xD6\xD8\xD6\xC3 Winsock \xC4\xBF\xC2\xBC\xA1\xA3\r\n"}});
  tools_.AnswerOtherwise({});
  const std::vector<Result> results = repair::Run(host());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].Output, "成功地重置 Winsock 目录。");
  EXPECT_FALSE(results[0].Err.has_value());
}

TEST_F(RepairWinTest, EndsAHungToolAtTheLimitAndRunsTheRest) {
  // Only the Winsock call is scripted to hang. Every other call answers "done", which shows the
  // remaining steps still ran.
  tools_.Answer("netsh.exe", kWinsock, {{"started\r\n", 1, "", 0, 0, true}});
  tools_.AnswerOtherwise({"done"});
  Host made = host();
  // Long enough for a Wine process start on a busy machine.
  made.toolLimit = milliseconds(3000);
  const Clock::time_point start = Clock::now();
  const std::vector<Result> results = repair::Run(made);
  // The bound covers the 3 s limit plus the starts of the other tools. A runner that waited for
  // the hung tool to finish would exceed it.
  EXPECT_LT(Clock::now() - start, milliseconds(15000));
  ASSERT_EQ(results.size(), 4u);
  ASSERT_TRUE(results[0].Err.has_value());
  // The limit is reported in whole seconds: 3000 ms reads as 3 秒. Output written before the tool
  // was ended is kept, trimmed to "started".
  EXPECT_EQ(results[0].Err->message(), "netsh.exe 执行失败: 超过 3 秒未结束");
  EXPECT_EQ(results[0].Output, "started");
  EXPECT_EQ(results[1].Output, "done");
  EXPECT_EQ(results[2].Output, "done");
  const std::vector<talvex::test::FakeCall> calls = tools_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The fake also starts a child process. Both the tool and its child must be gone within a
  // second, so ending the tool at the limit must end its children too.
  ASSERT_NE(calls[0].childPid, 0u);
  EXPECT_TRUE(processGoneWithin(calls[0].pid, milliseconds(1000)));
  EXPECT_TRUE(processGoneWithin(calls[0].childPid, milliseconds(1000)));
}

TEST_F(RepairWinTest, AMebibyteWithoutLineBreaksOrOfNulsLeavesAReadableSummary) {
  // Per the size check below, the Winsock output comes to 1024 × 1024 = 1 << 20 bytes of 'x'. The
  // WinHTTP output is the same size, all NULs.
  tools_.Answer("netsh.exe", kWinsock, {{std::string(1024, 'x'), 1024}});
  tools_.Answer("netsh.exe", kWinHttp, {{std::string(1024, '\0'), 1024}});
  tools_.AnswerOtherwise({"done"});
  const std::vector<Result> results = repair::Run(host());
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].Output.size(), std::size_t{1} << 20);
  const std::string summary = Summary(results);
  // No NUL may reach the summary, and it must still split into exactly four lines. The long
  // outcome is cut to kSummaryOutcomeCap characters followed by an ellipsis.
  EXPECT_EQ(summary.find('\0'), std::string::npos);
  const std::vector<std::string_view> lines = contracts::Split(summary, "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "1. 重置 Winsock 目录 —— " + std::string(kSummaryOutcomeCap, 'x') + "…");
  // Nothing but NULs is no output.
  EXPECT_EQ(lines[1], "2. 重置 WinHTTP 代理 —— ");
  EXPECT_EQ(lines[2], "3. 刷新 DNS 缓存 —— done");
  EXPECT_EQ(lines[3], "4. 关闭 IPv6 —— 已关闭 IPv6（重启后生效）。");
}

// ---- The system's own host ----

std::string windowsFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  // The call returns the copied length without the terminating NUL. It returns zero on failure,
  // which would leave the string empty.
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  std::string text;
  for (UINT i = 0; i < length; ++i) text.push_back(static_cast<char>(folder[i]));  // ASCII in the prefix
  return text;
}

// SystemRoot points elsewhere only for this test. The expected folder comes from the API, so these
// checks pass only if system32(), SystemHost and Plan ignore that variable. Plan steps 0 and 2
// must name netsh.exe and ipconfig.exe in that folder.
TEST(RepairSystemHost, TakesTheToolsFromSystem32WhateverSystemRootSays) {
  const talvex::test::ScopedEnvironment elsewhere("SystemRoot", "D:\\Planted");
  // The 64-bit build is never WOW64; the 32-bit one on a 64-bit Windows would name Sysnative.
  const std::string folder = windowsFolder() + "\\System32";
  EXPECT_EQ(detail::system32(), folder);
  EXPECT_EQ(SystemHost().toolFolder, folder);
  const std::vector<Step> plan = Plan();
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].Command, folder + "\\netsh.exe");
  EXPECT_EQ(plan[2].Command, folder + "\\ipconfig.exe");
}

// The Tcpip6 parameters of the prefix as they were, put back at the end: the keys made (Wine's
// prefix has no Tcpip6 service) removed again, or the value removed or restored.
class Ipv6Parameters {
 public:
  // Records whether the Tcpip6 key existed, then creates or opens Parameters in the 64-bit view,
  // which also creates Tcpip6 when it is missing. It remembers whether Parameters was new and what
  // DWORD it held. ready_ is set only after all of this succeeds, so on failure the destructor
  // leaves the registry alone.
  Ipv6Parameters() {
    serviceCreated_ = !keyExists(kService);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
      return;
    }
    created_ = disposition == REG_CREATED_NEW_KEY;
    old_ = read(key);
    RegCloseKey(key);
    ready_ = true;
  }
  Ipv6Parameters(const Ipv6Parameters&) = delete;
  Ipv6Parameters& operator=(const Ipv6Parameters&) = delete;
  // A Parameters key this object created is deleted before Tcpip6, because RegDeleteKeyExW removes
  // only a key without subkeys. Tcpip6 is deleted only if it was absent before. A key that already
  // existed gets its old DWORD back, or loses the value if it had no DWORD.
  ~Ipv6Parameters() {
    if (!ready_) return;
    if (created_) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kPath, KEY_WOW64_64KEY, 0);
      if (serviceCreated_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kService, KEY_WOW64_64KEY, 0);
      return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
    if (old_) {
      const DWORD data = *old_;
      RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else {
      RegDeleteValueW(key, kValue);
    }
    RegCloseKey(key);
  }

  bool ready() const { return ready_; }
  // Whether the prefix has a Tcpip6 service key at all.
  static bool Exists() { return keyExists(kService); }
  // Reads the current value afresh on each call. The result is empty when the key cannot be opened
  // or the value is missing or not a DWORD.
  std::optional<std::uint32_t> Value() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const std::optional<std::uint32_t> value = read(key);
    RegCloseKey(key);
    return value;
  }

 private:
  static constexpr const wchar_t* kService = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip6";
  static constexpr const wchar_t* kPath = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters";

  static bool keyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static constexpr const wchar_t* kValue = L"DisabledComponents";

  // RegQueryValueExW fails with a size error for data longer than four bytes. Any failure or
  // non-DWORD type yields nullopt.
  static std::optional<std::uint32_t> read(HKEY key) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
      return std::nullopt;
    }
    return data;
  }

  bool ready_ = false;
  bool serviceCreated_ = false;
  bool created_ = false;
  std::optional<std::uint32_t> old_;
};

// This test keeps the system host's own registry writer, so the repair really writes
// DisabledComponents in the prefix and 255 is read back. Once the guard goes out of scope, whether
// Tcpip6 exists must match how it was before.
TEST(RepairRegistry, SwitchesIpv6OffInTheMachineRegistry) {
  const bool serviceBefore = Ipv6Parameters::Exists();
  {
    const Ipv6Parameters parameters;
    ASSERT_TRUE(parameters.ready());
    talvex::test::FakeToolFolder tools;
    tools.Plant("netsh.exe");
    tools.Plant("ipconfig.exe");
    tools.AnswerOtherwise({});
    Host made = SystemHost();
    made.toolFolder = tools.Folder();
    const std::vector<Result> results = repair::Run(made);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3].Output, "已关闭 IPv6（重启后生效）。");
    EXPECT_EQ(parameters.Value(), 255u);
  }
  EXPECT_EQ(Ipv6Parameters::Exists(), serviceBefore);
}

// Writing to a key named after this process's id gives a real failure status, since that key does
// not exist. disableIPv6 must then put its fixed text in front of that status's message.
TEST(RepairRegistry, AMissingKeyIsReportedAsRefused) {
  // The system's writer opens the key and never creates it; tried on a key of the test's own.
  const std::string missing = "SOFTWARE\\TALVEX-test-repair-" + std::to_string(GetCurrentProcessId());
  const contracts::Status status = winapi::SetRegistryDword(missing, "DisabledComponents", 255);
  ASSERT_FALSE(status.ok());
  Host made;
  made.setMachineDword = [&status](std::string_view, std::string_view, std::uint32_t) { return status; };
  EXPECT_EQ(detail::disableIPv6(made), "写入 IPv6 注册表失败（需要管理员权限）：" + status.error().message());
}

}  // namespace
}  // namespace talvex::repair
