// Starting and ending the emulator stand-in.
#include "engine/win/emulator_process.hpp"

#include <system_error>

#include <gtest/gtest.h>

namespace talvex::engine::test {
namespace {

std::filesystem::path testBinaryFolder() {
  wchar_t self[MAX_PATH] = {};
  // https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-getmodulefilenamew
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path();
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::filesystem::path& folder, const std::wstring& fileName,
                                 const std::wstring& arguments) {
  const std::filesystem::path image = folder / fileName;
  // One error_code serves both steps, and copy_file resets it on success, so only the copy's
  // outcome decides the check below.
  std::error_code copied;
  std::filesystem::create_directories(folder, copied);
  std::filesystem::copy_file(testBinaryFolder() / TALVEX_EMULATOR_HELPER_NAME, image,
                             std::filesystem::copy_options::overwrite_existing, copied);
  if (copied) {
    ADD_FAILURE() << "copying the helper: " << copied.message();
    // Returning here leaves job_, process_ and pid_ unset, so pid() reads 0 and the destructor has
    // nothing to end.
    return;
  }
  // https://learn.microsoft.com/windows/win32/api/jobapi2/nf-jobapi2-createjobobjectw
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With kill-on-close, closing job_ in the destructor ends the helper and any child it starts
  // with --child, since children join the job by default.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // https://learn.microsoft.com/windows/win32/api/jobapi2/nf-jobapi2-setinformationjobobject
  if (job_ != nullptr) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // The quotes keep a path with spaces as one argument; with "--child" the line becomes the quoted
  // image path, a space, then --child.
  std::wstring commandLine = L"\"" + image.wstring() + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so nothing it does escapes the job.
  // https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-createprocessw
  if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return;
  }
  // https://learn.microsoft.com/windows/win32/api/jobapi2/nf-jobapi2-assignprocesstojobobject
  if (job_ != nullptr) AssignProcessToJobObject(job_, info.hProcess);
  // Resumed only after joining the job, so the helper's first instruction already runs inside it.
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
}

EmulatorProcess::~EmulatorProcess() {
  // Terminate first so the exit is awaited before the job handle goes.
  Terminate();
  if (job_ != nullptr) CloseHandle(job_);
}

void EmulatorProcess::Terminate() {
  if (process_ == nullptr) return;
  // https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-terminateprocess
  TerminateProcess(process_, 0);
  // Waits at most 10 s; a timeout is not reported.
  WaitForSingleObject(process_, 10'000);
  CloseHandle(process_);
  // Cleared so later calls, including the destructor's, do nothing.
  process_ = nullptr;
}

}  // namespace talvex::engine::test
