// The Windows tool runner: CreateProcessW with a hidden window and no console of its own, both
// outputs on one pipe drained while waiting, and the process tree in a job object that is ended at
// the limit.
#include "platform/child_process.hpp"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/code_page.hpp"
#include "platform/detail/command_line.hpp"
#include "platform/detail/tool_output.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still read after the tool itself exited, for a child it left holding the pipe.
constexpr std::chrono::milliseconds kWinStragglerGrace{200};
constexpr DWORD kWinReadChunk = 64 * 1024;
// Asked of CreatePipe: a large buffer lets a chatty tool run on between our polls.
constexpr DWORD kPipeBuffer = 256 * 1024;

// Serialises the moment in which our pipe's write end is inheritable: a tool started by another
// thread in that moment would inherit it and keep our pipe open after our tool is gone. The
// attribute list below limits inheritance where the system honours it; this covers the rest.
std::mutex& inheritanceLock() {
  static std::mutex lock;
  return lock;
}

class AttributeList {
 public:
  // Only `handles` (which must outlive this) are inherited.
  explicit AttributeList(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    // InitializeProcThreadAttributeList function (processthreadsapi.h): the first call gives the size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    // UpdateProcThreadAttribute function: PROC_THREAD_ATTRIBUTE_HANDLE_LIST (Windows Vista and later).
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                   nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    list_ = list;
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept { return list_; }

 private:
  std::string storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

win::OwnedHandle killOnCloseJob() {
  // CreateJobObjectW function (jobapi2.h)
  win::OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // SetInformationJobObject function (jobapi2.h): closing our handle ends every process still in it.
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return win::OwnedHandle();
  }
  return job;
}

struct Started {
  win::OwnedHandle process;
  DWORD pid = 0;
  win::OwnedHandle job;  // invalid where the system refused to put the tool in one
};

struct Pipe {
  win::OwnedHandle read;
  win::OwnedHandle write;
};

// Waits for output up to `until` (in short steps, as an anonymous pipe cannot be waited on); false
// once every writer closed the pipe.
bool pumpPipe(HANDLE pipe, detail::ToolOutputCollector& output, HANDLE process, Clock::time_point until) {
  DWORD available = 0;
  // PeekNamedPipe function (namedpipeapi.h): works on anonymous pipes; fails with
  // ERROR_BROKEN_PIPE once the last write end is closed.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  if (available == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    const auto step = static_cast<DWORD>(std::clamp<long long>(left, 0, 5));
    // WaitForSingleObject function: returns early when the tool exits; once it has, a child it left
    // holding the pipe is waited for by sleeping instead.
    if (WaitForSingleObject(process, step) == WAIT_OBJECT_0) Sleep(step);
    return true;
  }
  char buffer[kWinReadChunk];
  DWORD got = 0;
  if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, kWinReadChunk), &got, nullptr)) return false;
  output.Append(std::string_view(buffer, got));
  return true;
}

class WinChildProcessRunner final : public ChildProcessRunner {
 public:
  explicit WinChildProcessRunner(ProcessTreeKiller killTree) : killTree_(std::move(killTree)) {}

  ChildProcessResult Run(const std::string& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit) override {
    ChildProcessResult result;
    Pipe pipe;
    Started started;
    if (const DWORD failure = start(program, arguments, pipe, started); failure != ERROR_SUCCESS) {
      result.status = detail::ToolStartError(program, failure);
      return result;
    }

    detail::ToolOutputCollector output(kChildOutputCap);
    const Clock::time_point deadline = Clock::now() + limit;
    bool open = true;
    bool exited = false;
    while (!exited && Clock::now() < deadline) {
      if (open) {
        open = pumpPipe(pipe.read.get(), output, started.process.get(), deadline);
      } else {
        WaitForSingleObject(started.process.get(), 5);
      }
      exited = WaitForSingleObject(started.process.get(), 0) == WAIT_OBJECT_0;
    }
    if (exited) {
      const Clock::time_point graceEnd = std::min(deadline, Clock::now() + kWinStragglerGrace);
      while (open && Clock::now() < graceEnd) open = pumpPipe(pipe.read.get(), output, started.process.get(), graceEnd);
      DWORD code = 0;
      // GetExitCodeProcess function (processthreadsapi.h)
      GetExitCodeProcess(started.process.get(), &code);
      result.exitCode = static_cast<int>(code);
      if (code != 0) result.status = detail::ToolExitError(result.exitCode);
    } else {
      endTree(started);
      result.status = detail::ToolTimeoutError(limit);
      // What the tree wrote before it ended is still in the pipe.
      const Clock::time_point drainEnd = Clock::now() + kWinStragglerGrace;
      while (open && Clock::now() < drainEnd) open = pumpPipe(pipe.read.get(), output, started.process.get(), drainEnd);
    }
    // Closing the job (in `started`) ends whatever the tool left running.
    const bool truncated = output.truncated();
    result.output = detail::ToolOutputText(std::move(output).Take(), truncated, OemCodePage());
    return result;
  }

 private:
  // ERROR_SUCCESS, or the system's error of the start.
  static DWORD start(const std::string& program, const std::vector<std::string>& arguments, Pipe& pipe,
                     Started& started) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::wstring commandLine = win::wide(detail::BuildCommandLine(program, arguments));
    const std::wstring application = win::wide(program);
    // A full path is started as it is; a bare name is looked up as the system looks it up.
    const bool fullPath = program.find_first_of("\\/") != std::string::npos;

    const std::lock_guard<std::mutex> lock(inheritanceLock());
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // CreatePipe function (namedpipeapi.h)
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, kPipeBuffer)) return GetLastError();
    pipe.read = win::OwnedHandle(readEnd);
    pipe.write = win::OwnedHandle(writeEnd);
    // SetHandleInformation function (handleapi.h): our read end stays ours.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // CreateFileW on "NUL": the tool reads end of file instead of waiting on a console.
    win::OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));

    HANDLE inherited[2] = {writeEnd, input.get()};
    AttributeList attributes(inherited, input.valid() ? 2 : 1);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = attributes.get() != nullptr ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    startup.lpAttributeList = attributes.get();
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (attributes.get() != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;

    PROCESS_INFORMATION info{};
    // CreateProcessW function (processthreadsapi.h): started suspended, so it is in the job before
    // it can start a child of its own.
    if (!CreateProcessW(fullPath ? application.c_str() : nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &info)) {
      return GetLastError();
    }
    pipe.write.reset();  // the tool holds the only write end now, so its exit ends the pipe
    started.process = win::OwnedHandle(info.hProcess);
    started.pid = info.dwProcessId;
    const win::OwnedHandle thread(info.hThread);
    started.job = killOnCloseJob();
    // AssignProcessToJobObject function (jobapi2.h): fails on Windows 7 when this process is in a
    // job of its own already, as jobs nest only from Windows 8 on.
    if (started.job.valid() && !AssignProcessToJobObject(started.job.get(), info.hProcess)) started.job.reset();
    // ResumeThread function (processthreadsapi.h)
    ResumeThread(thread.get());
    return ERROR_SUCCESS;
  }

  void endTree(Started& started) const {
    if (started.job.valid()) {
      // TerminateJobObject function (jobapi2.h)
      TerminateJobObject(started.job.get(), 1);
    } else if (killTree_) {
      // The process handle we hold keeps its ID from being handed out again meanwhile.
      killTree_(static_cast<std::int32_t>(started.pid));
    } else {
      TerminateProcess(started.process.get(), 1);
    }
    WaitForSingleObject(started.process.get(), 1000);
  }

  ProcessTreeKiller killTree_;
};

}  // namespace

std::shared_ptr<ChildProcessRunner> SystemChildProcessRunner(ProcessTreeKiller killTree) {
  return std::make_shared<WinChildProcessRunner>(std::move(killTree));
}

}  // namespace talvex::platform
