// The unhandled-exception filter: the last chance to write a crash entry for a hard fault.
#include "crash/detail/fault_filter.hpp"

#include <new>
#include <string>
#include <string_view>

#include "applog/log_system.hpp"
#include "contracts/format.hpp"
#include "crash/detail/reporting_scope.hpp"
#include "crash/detail/site_scope.hpp"
#include "crash/detail/stack_trace.hpp"
#include "crash/detail/write_entry.hpp"
#include "crash/win/frames_win.hpp"
#include "crash/win/unhandled_exception_win.hpp"

namespace talvex::crash::detail {

namespace {

// Long enough for a slow disk; a reporter that hangs (say on a lock the faulting thread held) must
// not keep a dead process from ending.
constexpr DWORD kReportWaitMillis = 15'000;
constexpr SIZE_T kReporterStackBytes = 512 * 1024;

struct FaultJob {
  const EXCEPTION_POINTERS* info;
  std::string_view site;
  HANDLE faultingThread;  // null when no real handle could be made
};

// "Exception 0xC0000005 at TALVEX.exe+0x1234 parameters 0x1 0x0": for an access violation the
// parameters say read (0), write (1) or execute (8) and the address that was touched.
std::string faultText(const EXCEPTION_RECORD& record) {
  std::string text = contracts::Format("Exception 0x%08X at %s", static_cast<std::uint32_t>(record.ExceptionCode),
                                       describeAddress(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress)));
  const DWORD count = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record.NumberParameters
                                                                             : EXCEPTION_MAXIMUM_PARAMETERS;
  if (count > 0) text.append(" parameters");
  for (DWORD i = 0; i < count; ++i) text.append(contracts::Format(" 0x%x", record.ExceptionInformation[i]));
  return text;
}

void report(const FaultJob& job) {
  try {
    const std::string failure = faultText(*job.info->ExceptionRecord);
    HANDLE thread = job.faultingThread != nullptr ? job.faultingThread : GetCurrentThread();
    const std::string stack = limitStack(stackFromContext(*job.info->ContextRecord, thread));
    writeEntry(applog::RunningSystem(), job.site, failure, stack);
  } catch (...) {
    // Out of memory in a dying process: nothing more can be done.
  }
}

DWORD WINAPI reporterThread(LPVOID parameter) {
  report(*static_cast<const FaultJob*>(parameter));
  return 0;
}

// The report runs on a thread of its own with a fresh stack: after a stack overflow the faulting
// thread has too little left to format and walk anything. True when the report is done; a reporter
// still busy when the wait ends keeps the job.
bool reportOnFreshThread(FaultJob* job) {
  // CreateThread function (processthreadsapi.h)
  HANDLE reporter = CreateThread(nullptr, kReporterStackBytes, reporterThread, job, 0, nullptr);
  if (reporter == nullptr) {
    report(*job);
    return true;
  }
  // WaitForSingleObject function (synchapi.h)
  const bool finished = WaitForSingleObject(reporter, kReportWaitMillis) == WAIT_OBJECT_0;
  CloseHandle(reporter);
  return finished;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) { return reportUnhandledException(info); }

}  // namespace

LONG reportUnhandledException(EXCEPTION_POINTERS* info) {
  if (info == nullptr || info->ExceptionRecord == nullptr || info->ContextRecord == nullptr ||
      reportingOnThisThread()) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const std::string_view site = faultSite();
  HANDLE self = nullptr;
  // DuplicateHandle function (handleapi.h): a real handle of this thread for the walk, which runs on
  // another thread (GetCurrentThread's pseudo-handle would name that one).
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    self = nullptr;
  }
  auto* job = new (std::nothrow) FaultJob{info, site, self};
  if (job == nullptr) return EXCEPTION_EXECUTE_HANDLER;
  if (reportOnFreshThread(job)) {
    delete job;
    if (self != nullptr) CloseHandle(self);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

void installFaultFilter() {
  // SetUnhandledExceptionFilter function (errhandlingapi.h): replaces the C runtime's own filter.
  SetUnhandledExceptionFilter(onUnhandledException);
}

}  // namespace talvex::crash::detail
