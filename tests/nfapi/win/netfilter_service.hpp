// A fixture for the tests that need a real service named "netfilter2": the helper service beside
// the test binary, registered with the service control manager for each test and removed after.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

namespace talvex::nfapi {

// Skips the test, with the reason, when the service control manager refuses to create the service.
class NetfilterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool exists();
  // Starts the service and waits up to 5 s for it to run; false when it does not.
  bool start();

 private:
  void removeLeftover();

  SC_HANDLE manager_ = nullptr;
};

}  // namespace talvex::nfapi
