#include "nfapi/api.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "nfapi/driver_files.hpp"
#include "nfapi/event_callback.hpp"
#include "nfapi/load.hpp"
#include "nfapi/noop_handlers.hpp"
#include "nfapi/rules.hpp"
#include "nfapi/win/standin_control.hpp"
#include "nfapi/win/test_host.hpp"
#include "platform/system_error.hpp"

namespace talvex::nfapi {
namespace {

using std::chrono::milliseconds;

// The binding over the embedded stand-in, loaded into a folder of the test's own.
class APITest : public ::testing::Test {
 protected:
  // StandinControl is built from the path of the DLL that Load placed, so it can only exist after
  // Load succeeded. A failed ASSERT here stops the test before its body runs.
  void SetUp() override {
    contracts::Result<std::unique_ptr<API>> loaded = Load(test_.host(), EmbeddedAssets());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    api_ = std::move(*loaded);
    standin_ = std::make_unique<StandinControl>(api_->DLLPath());
  }

  TestHost test_;
  std::unique_ptr<API> api_;
  std::unique_ptr<StandinControl> standin_;
};

// The text argument must be the drivers folder under the test host's SystemRoot.
TEST_F(APITest, RegisterNamesTheServiceAndTheSystem32DriversFolder) {
  ASSERT_TRUE(api_->Register().ok());
  EXPECT_EQ(standin_->calls("nf_registerDriverEx"), 1);
  EXPECT_EQ(standin_->lastText("nf_registerDriverEx"), (test_.driversDir()).string());
}

// The first two calls are scripted to fail with -1 and Win32 1058, and the third is unscripted and
// succeeds. Each failure costs one reset and a 500 ms wait, so the total is 2 resets and 500 + 500
// ms.
TEST_F(APITest, RegisterDisabledTwiceThenSucceedingLeavesTwoResetsAndOneSecondOfWaiting) {
  standin_->script("nf_registerDriverEx -1 1058\nnf_registerDriverEx -1 1058\n");
  const contracts::Status status = api_->Register();
  EXPECT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(standin_->calls("nf_registerDriverEx"), 3);
  EXPECT_EQ(test_.resets, 2);
  EXPECT_EQ(test_.waits, (std::vector<milliseconds>{milliseconds(500), milliseconds(500)}));
}

// One failure cause: the script, how many nf_registerDriverEx calls it should take, and the exact
// message.
struct RegisterFailureCase {
  const char* name;
  const char* script;
  int calls;
  std::string message;
};

class APIRegisterFails : public APITest, public ::testing::WithParamInterface<RegisterFailureCase> {};

TEST_P(APIRegisterFails, WithTheAdviceForTheCause) {
  standin_->script(GetParam().script);
  const contracts::Status status = api_->Register();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), GetParam().message);
  EXPECT_EQ(standin_->calls("nf_registerDriverEx"), GetParam().calls);
}

// Status -5, Win32 1072 and Win32 5 each end after one call with their own advice. Three failures
// with Win32 53 use up three calls and give the generic message with the system text for 53.
INSTANTIATE_TEST_SUITE_P(
    Causes, APIRegisterFails,
    ::testing::Values(
        RegisterFailureCase{"RebootNeeded", "nf_registerDriverEx -5 0\n", 1,
                            "NetFilter 驱动注册完成，但 Windows 要求重启后才能启用"},
        RegisterFailureCase{"PendingDeletion", "nf_registerDriverEx -1 1072\n", 1,
                            "NetFilter 服务处于“待删除”状态，请重启电脑后重新启动 TALVEX（NF=-1）"},
        RegisterFailureCase{"AccessDenied", "nf_registerDriverEx -2 5\n", 1,
                            "NetFilter 驱动注册或启动失败（权限不足）：请以管理员身份运行（NF=-2）"},
        RegisterFailureCase{"BadNetPathThreeTimes",
                            "nf_registerDriverEx -1 53\nnf_registerDriverEx -1 53\nnf_registerDriverEx -1 53\n", 3,
                            "NetFilter 驱动注册或启动失败，NF=-1，Win32=" + platform::SystemErrorText(53)}),
    [](const ::testing::TestParamInfo<RegisterFailureCase>& info) { return std::string(info.param.name); });

// Without SystemRoot the drivers folder cannot be named, so Register fails before the DLL is
// called.
TEST_F(APITest, RegisterNeedsSystemRoot) {
  test_.environment.erase("SystemRoot");
  const contracts::Status status = api_->Register();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "SystemRoot 环境变量为空");
  EXPECT_EQ(standin_->calls("nf_registerDriverEx"), 0);
}

// A null handler table is refused in the binding, and nf_init is never reached.
TEST_F(APITest, InitRefusesAMissingTableWithoutCallingTheDriver) {
  const contracts::Status status = api_->Init(nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "回调表为空");
  EXPECT_EQ(standin_->calls("nf_init"), 0);
}

// The failure text carries both the NF status and the system's text for the Win32 code.
TEST_F(APITest, InitFailureShowsStatusAndSystemText) {
  standin_->script("nf_init -3 87\n");
  const HandlerTable table = NoopHandlers();
  const contracts::Status status = api_->Init(&table);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "NetFilter 驱动初始化失败，NF=-3，Win32=" + platform::SystemErrorText(87));
}

// Three names give two records, because "a.exe" and "A.EXE" collapse into one. DeleteRules is a
// second nf_setRulesEx call, and it leaves no rules installed.
TEST_F(APITest, SetRulesInstallsAndClearsRecords) {
  const std::vector<std::string> names = {"a.exe", "b.exe", "A.EXE"};
  ASSERT_TRUE(api_->SetRules(BuildVMProcessRules(names)).ok());
  EXPECT_EQ(standin_->rules(), 2);
  ASSERT_TRUE(api_->DeleteRules().ok());
  EXPECT_EQ(standin_->rules(), 0);
  EXPECT_EQ(standin_->calls("nf_setRulesEx"), 2);
}

// 604 bytes is one byte more than a single 603-byte record, so the block is refused before
// nf_setRulesEx is called.
TEST_F(APITest, SetRulesRejectsAPartialRecordBeforeTheDriverSeesIt) {
  const std::vector<std::uint8_t> block(604);
  const contracts::Status status = api_->SetRules(block);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "规则长度 604 不是 603 的整数倍");
  EXPECT_EQ(standin_->calls("nf_setRulesEx"), 0);
}

TEST_F(APITest, SetRulesFailureShowsStatusAndSystemText) {
  standin_->script("nf_setRulesEx -1 8\n");
  const contracts::Status status = api_->SetRules(BuildTCPRules());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "同步 NetFilter 规则失败，NF=-1，Win32=" + platform::SystemErrorText(8));
}

// The first call is scripted to fail with 1060 and leaves the reset count at 0. The second is
// unscripted, succeeds and resets once. The service name handed to the DLL is "netfilter2".
TEST_F(APITest, UnregisterResetsTheServiceOnlyOnSuccess) {
  standin_->script("nf_unRegisterDriver -1 1060\n");
  const contracts::Status failed = api_->Unregister();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "卸载 NetFilter 服务失败，NF=-1，Win32=" + platform::SystemErrorText(1060));
  EXPECT_EQ(test_.resets, 0);
  EXPECT_TRUE(api_->Unregister().ok());
  EXPECT_EQ(test_.resets, 1);
  EXPECT_EQ(standin_->lastText("nf_unRegisterDriver"), "netfilter2");
}

// Free follows a successful Init, the order the binding is used in.
TEST_F(APITest, FreeCallsTheDriverAndSucceeds) {
  const HandlerTable table = NoopHandlers();
  ASSERT_TRUE(api_->Init(&table).ok());
  EXPECT_TRUE(api_->Free().ok());
  EXPECT_EQ(standin_->calls("nf_free"), 1);
}

// A relay-like pair of handlers: process 100 is refused, process 200 goes to 127.0.0.1:7777, every
// other indicated connect is let through.
class ConnectHandlers {
 public:
  // The table starts from NoopHandlers so every slot has a handler, and only the connect and close
  // slots are pointed at the entries of connect_ and closed_, which live as long as this object.
  ConnectHandlers() {
    auto connect = NewEventCallback1([this](std::uint64_t endpoint, ConnectionRecord* record) {
      connectThread = GetCurrentThreadId();
      lastConnectEndpoint = endpoint;
      std::uint32_t pid = 0;
      // The process ID and the flag are copied byte-wise rather than read or assigned directly,
      // which still works if the fields are unaligned in the record.
      std::memcpy(&pid, &record->processId, sizeof pid);
      const std::uint32_t flag = pid == 100 ? kConnectionBlock : kConnectionAllow;
      std::memcpy(&record->filteringFlag, &flag, sizeof flag);
      if (pid == 200) record->remoteAddress = ipv4Address(127, 0, 0, 1, 7777);
      ++connects;
      return 0;
    });
    auto closed = NewEventCallback1([this](std::uint64_t endpoint, ConnectionRecord*) {
      closedEndpoint = endpoint;
      return 0;
    });
    connect_ = std::make_unique<EventCallback>(std::move(*connect));
    closed_ = std::make_unique<EventCallback>(std::move(*closed));
    table = NoopHandlers();
    table.tcpConnectRequest = connect_->entry();
    table.tcpClosed = closed_->entry();
  }

  HandlerTable table;
  // The counters are atomic because the callbacks run on the driver's thread while the test thread
  // reads them.
  std::atomic<int> connects{0};
  std::atomic<DWORD> connectThread{0};
  std::atomic<std::uint64_t> lastConnectEndpoint{0};
  std::atomic<std::uint64_t> closedEndpoint{0};

 private:
  std::unique_ptr<EventCallback> connect_;
  std::unique_ptr<EventCallback> closed_;
};

struct ConnectCase {
  const char* name;
  std::vector<std::string> ruleNames;  // empty: the catch-all rule
  std::uint32_t pid;
  std::u16string image;
  standin::Verdict verdict;
  bool handlerCalled;
};

class APIConnect : public APITest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(APIConnect, DriverAppliesTheHandlersVerdict) {
  const ConnectCase& c = GetParam();
  ConnectHandlers handlers;
  ASSERT_TRUE(api_->Init(&handlers.table).ok());
  ASSERT_TRUE(api_->SetRules(c.ruleNames.empty() ? BuildTCPRules() : BuildVMProcessRules(c.ruleNames)).ok());

  const SocketAddress remote = ipv4Address(93, 184, 216, 34, 443);
  SocketAddress out{};
  std::uint64_t endpoint = 0;
  const standin::Verdict verdict =
      standin_->announceConnect(c.pid, c.image, ipv4Address(192, 168, 1, 5, 50000), remote, &out, &endpoint);

  EXPECT_EQ(verdict, c.verdict);
  EXPECT_EQ(handlers.connects.load(), c.handlerCalled ? 1 : 0);
  // Only a redirect changes the destination. Every other verdict must leave out equal to the
  // original remote address.
  if (c.verdict == standin::kVerdictRedirected) {
    EXPECT_EQ(std::memcmp(out.bytes, ipv4Address(127, 0, 0, 1, 7777).bytes, sizeof out.bytes), 0);
  } else {
    EXPECT_EQ(std::memcmp(out.bytes, remote.bytes, sizeof out.bytes), 0);
  }
  if (!c.handlerCalled) return;
  // The driver calls on a thread of its own, and reports the close under the same endpoint.
  EXPECT_NE(handlers.connectThread.load(), GetCurrentThreadId());
  EXPECT_EQ(handlers.lastConnectEndpoint.load(), endpoint);
  // The close announced for the same endpoint must reach the close handler with that ID.
  EXPECT_EQ(standin_->announceClose(endpoint), 0);
  EXPECT_EQ(handlers.closedEndpoint.load(), endpoint);
}

// The catch-all rule hands every connect to the handler, whose pid decides the verdict. A process
// rule hands over only its own image, so another image is not indicated and the handler is never
// called.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, APIConnect,
    ::testing::Values(
        ConnectCase{"CatchAllRedirects", {}, 200, u"C:\\Games\\game.exe", standin::kVerdictRedirected, true},
        ConnectCase{"CatchAllBlocks", {}, 100, u"C:\\Games\\game.exe", standin::kVerdictBlocked, true},
        ConnectCase{"CatchAllAllows", {}, 300, u"C:\\Tools\\curl.exe", standin::kVerdictAllowed, true},
        ConnectCase{"ProcessRuleMatchesIgnoringCase", {"vmware-vmx.exe"}, 200, u"C:\\VMware\\VMWARE-VMX.EXE",
                    standin::kVerdictRedirected, true},
        ConnectCase{"ProcessRuleLeavesOtherImagesAlone", {"vmware-vmx.exe"}, 200, u"C:\\Games\\game.exe",
                    standin::kVerdictNotIndicated, false}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

TEST_F(APITest, NothingIsFilteredAfterFree) {
  ConnectHandlers handlers;
  ASSERT_TRUE(api_->Init(&handlers.table).ok());
  ASSERT_TRUE(api_->SetRules(BuildTCPRules()).ok());
  ASSERT_TRUE(api_->Free().ok());
  SocketAddress out{};
  std::uint64_t endpoint = 0;
  EXPECT_EQ(standin_->announceConnect(200, u"game.exe", ipv4Address(10, 0, 0, 1, 1), ipv4Address(1, 1, 1, 1, 80),
                                      &out, &endpoint),
            standin::kVerdictNotAttached);
  EXPECT_EQ(handlers.connects.load(), 0);
}


// The calls that may reset the service, in a build without the vendor's files and without the
// variable that allows the stand-in: refused before the DLL is called.
struct GuardedCall {
  // call points to a no-argument API member returning a Status, invoked as (*api_).*call;
  // driverFunction is the DLL export that the member would reach.
  const char* name;
  contracts::Status (API::*call)();
  const char* driverFunction;
};

class StandinBuildAPI : public APITest, public ::testing::WithParamInterface<GuardedCall> {
 protected:
  // The skip comes before the base SetUp, so a build with the vendor's files loads nothing for
  // this suite.
  void SetUp() override {
    if (HasVendorDriverFiles()) {
      GTEST_SKIP() << "this build carries the vendor's driver files";
    }
    APITest::SetUp();
  }
};

TEST_P(StandinBuildAPI, WithoutTheVariableRefusesBeforeTheDriverOrTheServiceIsTouched) {
  // The script would make the call fail with 1058, which Register answers with a service reset.
  // Zero calls and zero resets therefore show that the refusal comes before both.
  test_.environment.erase(std::string(kStandinDriverVariable));
  // What the call would otherwise answer to with a service reset.
  standin_->script(std::string(GetParam().driverFunction) + " -1 1058\n");
  const contracts::Status status = ((*api_).*GetParam().call)();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）");
  EXPECT_EQ(standin_->calls(GetParam().driverFunction), 0);
  EXPECT_EQ(test_.resets, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, StandinBuildAPI,
                         ::testing::Values(GuardedCall{"Register", &API::Register, "nf_registerDriverEx"},
                                           GuardedCall{"Unregister", &API::Unregister, "nf_unRegisterDriver"}),
                         [](const ::testing::TestParamInfo<GuardedCall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::nfapi
