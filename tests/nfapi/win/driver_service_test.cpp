#include "nfapi/driver_service.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace talvex::nfapi {
namespace {

// The helper service beside the test binary.
std::wstring helperPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(self).parent_path() / "nfapi_test_service.exe").wstring();
}

// Creates "netfilter2" with the service control manager for the test, and removes whatever is left
// of it at the end.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ == nullptr) {
      GTEST_SKIP() << "the service control manager refuses full access (Win32 " << GetLastError() << ")";
    }
    removeLeftover();
    const std::wstring path = L"\"" + helperPath() + L"\"";
    SC_HANDLE service = CreateServiceW(manager_, L"netfilter2", L"TALVEX test service", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                       path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) {
      GTEST_SKIP() << "the service control manager cannot create a service here (Win32 " << GetLastError() << ")";
    }
    CloseServiceHandle(service);
  }

  void TearDown() override {
    if (manager_ != nullptr) {
      removeLeftover();
      CloseServiceHandle(manager_);
    }
  }

  bool exists() {
    SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_QUERY_STATUS);
    if (service == nullptr) return false;
    CloseServiceHandle(service);
    return true;
  }

  bool start() {
    SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_START | SERVICE_QUERY_STATUS);
    if (service == nullptr) return false;
    const bool started = StartServiceW(service, 0, nullptr) != 0;
    SERVICE_STATUS status{};
    for (int i = 0; started && i < 100; ++i) {
      if (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CloseServiceHandle(service);
    return started && status.dwCurrentState == SERVICE_RUNNING;
  }

 private:
  void removeLeftover() {
    SC_HANDLE service = OpenServiceW(manager_, L"netfilter2", SERVICE_ALL_ACCESS);
    if (service == nullptr) return;
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    DeleteService(service);
    CloseServiceHandle(service);
  }

  SC_HANDLE manager_ = nullptr;
};

TEST_F(ServiceFixture, StoppedServiceIsNotRunningAndResetDeletesIt) {
  EXPECT_FALSE(ServiceRunning());
  ResetService();
  EXPECT_FALSE(exists());
}

TEST_F(ServiceFixture, RunningServiceIsStoppedAndDeletedByReset) {
  if (!start()) {
    GTEST_SKIP() << "the helper service does not start under this service control manager";
  }
  EXPECT_TRUE(ServiceRunning());
  const auto before = std::chrono::steady_clock::now();
  ResetService();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
  EXPECT_FALSE(ServiceRunning());
  EXPECT_FALSE(exists());
}

TEST(ServiceRunning, MissingServiceIsNotRunningAndResetIgnoresIt) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceW(manager, L"netfilter2", SERVICE_QUERY_STATUS);
  const bool present = service != nullptr;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (present) GTEST_SKIP() << "a service named netfilter2 exists on this system";
  EXPECT_FALSE(ServiceRunning());
  ResetService();
  EXPECT_FALSE(ServiceRunning());
}

}  // namespace
}  // namespace talvex::nfapi
