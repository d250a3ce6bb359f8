/*
 * Drives reportUnhandledException with a fault built by hand rather than a real crash. It checks
 * the verdict returned and the entry written to the crash log. The fixture sends the log, through
 * the TALVEX_CRASH_LOG environment variable, to a file in a temporary folder, so each test reads
 * back only its own entries. A null or empty EXCEPTION_POINTERS must be passed on unreported.
 */
#include "crash/win/unhandled_exception_win.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_folder.hpp"
#include "crash/crash.hpp"
#include "crash/crash_log.hpp"
#include "crash/sites.hpp"

namespace talvex::crash::detail {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// noinline gives the fault a distinct address inside crash_tests.exe to point at, and the empty
// asm statement keeps the body from being optimised away.
__attribute__((noinline)) void faultingPlace() { asm volatile(""); }

// A fault as the system would hand it to the filter: an access violation writing address 0x10, with
// this thread's registers as the context to walk from.
class PreparedFault : public ::testing::Test {
 protected:
  void SetUp() override {
    // RtlCaptureContext function (winnt.h)
    RtlCaptureContext(&context_);
    record_.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record_.ExceptionAddress = reinterpret_cast<void*>(&faultingPlace);
    record_.NumberParameters = 2;
    record_.ExceptionInformation[0] = 1;
    record_.ExceptionInformation[1] = 0x10;
  }
  std::string crashLog() const { return test::ReadFile(path_); }

  TempFolder folder_;
  // Member order matters. folder_ is built first, then path_ from it, then the override that
  // points the log at path_; they are destroyed in reverse.
  std::string path_ = folder_.File("crash.log");
  ScopedEnvironment override_{"TALVEX_CRASH_LOG", path_};
  CONTEXT context_{};
  EXCEPTION_RECORD record_{};
  // Built last, from the addresses of record_ and context_ declared above it.
  EXCEPTION_POINTERS info_{&record_, &context_};
};

TEST_F(PreparedFault, WritesOneEntryAndLetsTheProcessEnd) {
  EXPECT_EQ(reportUnhandledException(&info_), EXCEPTION_EXECUTE_HANDLER);
  const std::string log = crashLog();
  EXPECT_EQ(testing::EntryCount(log), 1u);
  EXPECT_NE(log.find("\n位置: unguarded\n"), std::string::npos) << log;
  // The code is shown in upper-case hex, and the address is shown as an offset into the test
  // executable rather than as an absolute address.
  EXPECT_NE(log.find("\npanic: Exception 0xC0000005 at crash_tests.exe+0x"), std::string::npos) << log;
  EXPECT_NE(log.find(" parameters 0x1 0x10\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" 栈:\n#0 crash_tests.exe+0x"), std::string::npos) << log;
}

TEST_F(PreparedFault, CarriesTheLabelOfTheGuardedTaskItHitIn) {
  LONG verdict = 0;
  // Handle runs the lambda under the given site, so a report made inside it names that site
  // instead of unguarded.
  Handle(kSiteVmgwDivertLoop, [this, &verdict] { verdict = reportUnhandledException(&info_); });
  EXPECT_EQ(verdict, EXCEPTION_EXECUTE_HANDLER);
  EXPECT_NE(crashLog().find("\n位置: vmgw.divertLoop\n"), std::string::npos);
}

TEST(ReportUnhandledException, PassesOnWhatItCannotRead) {
  EXPECT_EQ(reportUnhandledException(nullptr), EXCEPTION_CONTINUE_SEARCH);
  EXCEPTION_POINTERS empty{};
  // A zeroed EXCEPTION_POINTERS has null record and context pointers, and the filter must decline
  // that as well.
  EXPECT_EQ(reportUnhandledException(&empty), EXCEPTION_CONTINUE_SEARCH);
}

}  // namespace
}  // namespace talvex::crash::detail
