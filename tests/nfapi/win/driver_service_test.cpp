/*
 * Checks the service queries and the reset against a service named netfilter2. Two tests use the
 * fixture, which registers a helper service under that name: one leaves it stopped and one starts
 * it. The third runs without the fixture, and only when no such service exists, to see that both
 * calls accept its absence.
 */
#include "nfapi/driver_service.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "nfapi/win/netfilter_service.hpp"

namespace talvex::nfapi {
namespace {

// The fixture registers the service but never starts it, so it exists while stopped; the reset
// must still remove it.
TEST_F(NetfilterServiceTest, StoppedServiceIsNotRunningAndResetDeletesIt) {
  EXPECT_FALSE(ServiceRunning());
  ResetService();
  EXPECT_FALSE(exists());
}

TEST_F(NetfilterServiceTest, RunningServiceIsStoppedAndDeletedByReset) {
  // start() is false when the helper does not reach the running state within its wait, so the test
  // skips instead of failing.
  if (!start()) {
    GTEST_SKIP() << "the helper service does not start under this service control manager";
  }
  EXPECT_TRUE(ServiceRunning());
  const auto before = std::chrono::steady_clock::now();
  ResetService();
  // The reset of a live service must return within 4 s, including the time the service takes to
  // stop.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
  EXPECT_FALSE(ServiceRunning());
  EXPECT_FALSE(exists());
}

TEST(ServiceRunning, MissingServiceIsNotRunningAndResetIgnoresIt) {
  // Connect access is enough for this probe, so it runs without the full access that the fixture
  // needs.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceW(manager, L"netfilter2", SERVICE_QUERY_STATUS);
  const bool present = service != nullptr;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // The expectations below hold only when the service is absent, so an existing netfilter2 skips
  // the test rather than being touched.
  if (present) GTEST_SKIP() << "a service named netfilter2 exists on this system";
  EXPECT_FALSE(ServiceRunning());
  ResetService();
  EXPECT_FALSE(ServiceRunning());
}

}  // namespace
}  // namespace talvex::nfapi
