// The test service "netfilter2".
#include "nfapi/win/netfilter_service.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace talvex::nfapi {

namespace {

// The helper service beside the test binary.
std::wstring helperPath() {
  // The buffer is zeroed and holds MAX_PATH characters; the path of the running test binary fills
  // it.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(self).parent_path() / "nfapi_test_service.exe").wstring();
}

}  // namespace

// A GTEST_SKIP in SetUp skips the test body, so tests that use this fixture run only when the
// service could be created.
void NetfilterServiceTest::SetUp() {
  manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager_ == nullptr) {
    GTEST_SKIP() << "the service control manager refuses full access (Win32 " << GetLastError() << ")";
  }
  // A netfilter2 left from an earlier run would make CreateServiceW fail, so any such service is
  // stopped and deleted first.
  removeLeftover();
  // The image path is quoted because the folder beside the test binary may contain blanks.
  const std::wstring path = L"\"" + helperPath() + L"\"";
  // Demand start keeps the service stopped until a test calls start().
  SC_HANDLE service = CreateServiceW(manager_, L"netfilter2", L"TALVEX test service", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                     path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr) {
    GTEST_SKIP() << "the service control manager cannot create a service here (Win32 " << GetLastError() << ")";
  }
  CloseServiceHandle(service);
}

// manager_ is null only when SetUp skipped before connecting; after a failed create, the leftover
// check still runs.
void NetfilterServiceTest::TearDown() {
  if (manager_ != nullptr) {
    removeLeftover();
    CloseServiceHandle(manager_);
  }
}

// True whenever the service can be opened by name.
bool NetfilterServiceTest::exists() {
  SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_QUERY_STATUS);
  if (service == nullptr) return false;
  CloseServiceHandle(service);
  return true;
}

bool NetfilterServiceTest::start() {
  SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_START | SERVICE_QUERY_STATUS);
  if (service == nullptr) return false;
  // If StartServiceW fails, the wait loop does not run and the zeroed status makes the result
  // false.
  const bool started = StartServiceW(service, 0, nullptr) != 0;
  SERVICE_STATUS status{};
  // Polls up to 100 times at 50 ms intervals, which gives the 5 s limit.
  for (int i = 0; started && i < 100; ++i) {
    if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  CloseServiceHandle(service);
  return started && status.dwCurrentState == SERVICE_RUNNING;
}

void NetfilterServiceTest::removeLeftover() {
  SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_ALL_ACCESS);
  if (service == nullptr) return;
  SERVICE_STATUS status{};
  // The stop result is ignored, because a stopped service refuses the control and must still be
  // deleted.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  DeleteService(service);
  CloseServiceHandle(service);
}

}  // namespace talvex::nfapi
