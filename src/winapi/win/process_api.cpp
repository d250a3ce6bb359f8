// The process list, liveness and tree ending on the Toolhelp snapshot and the process calls.
#include "winapi/process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/owned_handle.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/detail/file_time.hpp"
#include "winapi/detail/kill_order.hpp"
#include "winapi/errors.hpp"
#include "winapi/win/process_command_line.hpp"

namespace talvex::winapi {

namespace {

constexpr DWORD kStillActive = 259;

// Limited query rights are granted even for most processes of other users and for elevated ones,
// which is all the times, the exit code and the command line need.
platform::win::OwnedHandle openForQuery(DWORD pid) {
  // OpenProcess function (processthreadsapi.h)
  return platform::win::OwnedHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

std::int64_t creationTicks(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  // GetProcessTimes function (processthreadsapi.h)
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const std::uint64_t fileTime = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return detail::utcTicksFromFileTime(fileTime);
}

core::ProcessSnapshot snapshotOf(const PROCESSENTRY32W& entry) {
  core::ProcessSnapshot row;
  row.ProcessID = static_cast<std::int32_t>(entry.th32ProcessID);
  row.ParentProcessID = static_cast<std::int32_t>(entry.th32ParentProcessID);
  row.ProcessName = platform::win::utf8(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
  const platform::win::OwnedHandle process = openForQuery(entry.th32ProcessID);
  if (process.valid()) {
    row.CreationTimeUtcTicks = creationTicks(process.get());
    row.CommandLine = win::processCommandLine(process.get(), entry.th32ProcessID);
  }
  return row;
}

// Calls `visit` for every entry of the snapshot in the system's order. An unreadable first entry
// ends the walk at once, as an empty list.
template <class Visit>
void walkSnapshot(HANDLE snapshot, Visit visit) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  // Process32FirstW function (tlhelp32.h)
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       // Process32NextW function (tlhelp32.h)
       more = Process32NextW(snapshot, &entry)) {
    visit(entry);
  }
}

platform::win::OwnedHandle processSnapshot() {
  // CreateToolhelp32Snapshot function (tlhelp32.h)
  return platform::win::OwnedHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
}

void terminateProcess(std::int32_t pid) {
  // OpenProcess function (processthreadsapi.h)
  const platform::win::OwnedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  if (!process.valid()) return;
  // TerminateProcess function (processthreadsapi.h)
  TerminateProcess(process.get(), 1);
}

}  // namespace

contracts::Result<std::map<std::int32_t, core::ProcessSnapshot>> CaptureProcesses() {
  const platform::win::OwnedHandle snapshot = processSnapshot();
  if (!snapshot.valid()) {
    // GetLastError function (errhandlingapi.h)
    return contracts::Errorf(kSnapshotFailedFormat, contracts::Error(platform::SystemErrorText(GetLastError())));
  }
  std::map<std::int32_t, core::ProcessSnapshot> processes;
  walkSnapshot(snapshot.get(), [&processes](const PROCESSENTRY32W& entry) {
    if (static_cast<std::int32_t>(entry.th32ProcessID) <= 0) return;
    core::ProcessSnapshot row = snapshotOf(entry);
    processes.insert_or_assign(row.ProcessID, std::move(row));
  });
  return processes;
}

bool IsProcessAlive(std::int32_t pid) {
  if (pid <= 0) return false;
  const platform::win::OwnedHandle process = openForQuery(static_cast<DWORD>(pid));
  if (!process.valid()) return false;
  DWORD code = 0;
  // GetExitCodeProcess function (processthreadsapi.h)
  return GetExitCodeProcess(process.get(), &code) && code == kStillActive;
}

void KillTree(std::int32_t pid) {
  if (pid < 1) return;
  const platform::win::OwnedHandle snapshot = processSnapshot();
  if (!snapshot.valid()) {
    terminateProcess(pid);
    return;
  }
  // The snapshot carries parent IDs only; creation times are what tell a real child from a program
  // that inherited a parent ID the system has since handed out again.
  std::vector<detail::ProcessRow> rows;
  walkSnapshot(snapshot.get(), [&rows](const PROCESSENTRY32W& entry) {
    detail::ProcessRow row{static_cast<std::int32_t>(entry.th32ProcessID),
                           static_cast<std::int32_t>(entry.th32ParentProcessID), 0};
    const platform::win::OwnedHandle process = openForQuery(entry.th32ProcessID);
    if (process.valid()) row.creationTicks = creationTicks(process.get());
    rows.push_back(row);
  });
  for (const std::int32_t member : detail::killOrder(rows, pid)) terminateProcess(member);
}

}  // namespace talvex::winapi
