// Helper processes for the Windows-layer tests.
#include "winapi/win/helper_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace talvex::winapi::testing {

namespace {

// Plain double quotes keep a path with spaces as one argument; nothing inside is escaped.
std::wstring inQuotes(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring uniqueReportPath() {
  // The counter, together with the process ID and tick count, keeps two helpers started within the
  // same tick from sharing a report file.
  static unsigned counter = 0;
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder) + L"talvex-winapi-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + L".txt";
}

// A job that ends every process in it once its last handle is closed; the destructor depends on
// this to end the whole tree.
HANDLE killOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// A report file that does not exist yet gives no lines, so polling may start before the helper has
// written anything.
std::vector<std::string> reportLines(const std::wstring& path) {
  std::ifstream file{std::filesystem::path(path)};
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::wstring TestBinaryFolder() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  // Keeps the trailing backslash: C:\build\winapi_tests.exe gives C:\build\.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

HelperProcess::HelperProcess(const std::vector<std::wstring>& arguments) : job_(killOnCloseJob()), report_(uniqueReportPath()) {
  // The empty wide literal makes the adjacent narrow helper-name literal concatenate into one wide
  // string.
  const std::wstring exe = TestBinaryFolder() + L"" TALVEX_TREE_HELPER_NAME;
  std::wstring commandLine = inQuotes(exe);
  for (const std::wstring& argument : arguments) commandLine += L" " + argument;
  commandLine += L" " + inQuotes(report_);
  // Copied before CreateProcessW, which may write into the command-line buffer it is given.
  commandLine_ = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so even its first child cannot escape the clean-up.
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process)) {
    // On failure process_ and pid_ stay empty, so Terminate and the destructor leave processes
    // alone.
    ADD_FAILURE() << "cannot start the tree helper, error " << GetLastError();
    return;
  }
  // Without a job the helper still runs, just outside the clean-up; it is resumed only after the
  // assignment.
  if (job_ != nullptr) AssignProcessToJobObject(job_, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = process.dwProcessId;
}

HelperProcess::~HelperProcess() {
  // Closing the job first ends every process in it, children included.
  if (job_ != nullptr) CloseHandle(job_);
  if (process_ != nullptr) {
    // Also when the job could not be made: the root at least goes.
    TerminateProcess(process_, 0);
    CloseHandle(process_);
  }
  DeleteFileW(report_.c_str());
}

void HelperProcess::Terminate() {
  if (process_ != nullptr) TerminateProcess(process_, 0);
}

std::vector<DWORD> HelperProcess::WaitForReports(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::string> lines;
  // Re-reads the whole file every 50 ms until it has count lines or the deadline passes; more
  // lines than count also stop the wait and fail the check below.
  while ((lines = reportLines(report_)).size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lines.size(), count) << "helper reports";
  std::vector<DWORD> pids;
  for (const std::string& line : lines) {
    // Error lines are dropped, so the result can be shorter than the lines read.
    if (line == "error") {
      ADD_FAILURE() << "a helper reported an error";
      continue;
    }
    pids.push_back(static_cast<DWORD>(std::stoul(line)));
  }
  return pids;
}

WatchedProcess::WatchedProcess(DWORD pid)
    : pid_(pid), handle_(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}

// The moved-from object keeps a null handle, so only one destructor closes it.
WatchedProcess::WatchedProcess(WatchedProcess&& other) noexcept
    : pid_(other.pid_), handle_(std::exchange(other.handle_, nullptr)) {}

WatchedProcess::~WatchedProcess() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool WatchedProcess::Ended(std::chrono::milliseconds timeout) const {
  return handle_ != nullptr && WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

DWORD WatchedProcess::ExitCode() const {
  DWORD code = 0;
  if (handle_ != nullptr) GetExitCodeProcess(handle_, &code);
  return code;
}

}  // namespace talvex::winapi::testing
