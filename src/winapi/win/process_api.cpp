// The process list, liveness and tree ending on the Toolhelp snapshot and the process calls.
#include "winapi/process.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <optional>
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

bool terminateThrough(HANDLE process) {
  // TerminateProcess function (processthreadsapi.h)
  return TerminateProcess(process, 1) != FALSE;
}

bool terminateProcess(std::int32_t pid) {
  // OpenProcess function (processthreadsapi.h)
  const platform::win::OwnedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  return process.valid() && terminateThrough(process.get());
}

bool stillRunning(HANDLE process) {
  DWORD code = 0;
  // GetExitCodeProcess function (processthreadsapi.h)
  return GetExitCodeProcess(process, &code) && code == kStillActive;
}

// Every process of a fresh snapshot with its parent and creation ticks; none when the snapshot
// fails. The snapshot carries parent IDs only; creation times are what tell a real child from a
// program that inherited a parent ID the system has since handed out again.
std::optional<std::vector<detail::ProcessRow>> treeRows() {
  const platform::win::OwnedHandle snapshot = processSnapshot();
  if (!snapshot.valid()) return std::nullopt;
  std::vector<detail::ProcessRow> rows;
  walkSnapshot(snapshot.get(), [&rows](const PROCESSENTRY32W& entry) {
    detail::ProcessRow row{static_cast<std::int32_t>(entry.th32ProcessID),
                           static_cast<std::int32_t>(entry.th32ParentProcessID), 0};
    const platform::win::OwnedHandle process = openForQuery(entry.th32ProcessID);
    if (process.valid()) row.creationTicks = creationTicks(process.get());
    rows.push_back(row);
  });
  return rows;
}

// KillTree's walk, counting what it ended; the root itself goes through `endRoot`, alone when
// there are no rows.
template <class EndRoot>
int endTree(std::int32_t pid, const std::optional<std::vector<detail::ProcessRow>>& rows, EndRoot endRoot) {
  if (!rows) return endRoot() ? 1 : 0;
  int ended = 0;
  for (const std::int32_t member : detail::killOrder(*rows, pid)) {
    if (member == pid) continue;
    if (terminateProcess(member)) ++ended;
  }
  if (endRoot()) ++ended;  // killOrder puts the root last; so does this
  return ended;
}

// The tree under the ID as it stands now, root included.
int endTreeByID(std::int32_t pid) {
  return endTree(pid, treeRows(), [pid] { return terminateProcess(pid); });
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
  return process.valid() && stillRunning(process.get());
}

void KillTree(std::int32_t pid) {
  if (pid < 1) return;
  endTreeByID(pid);
}

int KillTreeIfCreated(const contracts::ProcessIdentity& identity) {
  const std::int32_t pid = identity.ProcessID;
  // GetCurrentProcessId function (processthreadsapi.h)
  if (pid < 1 || static_cast<DWORD>(pid) == GetCurrentProcessId()) return 0;
  if (identity.CreationTimeUtcTicks == 0) return IsProcessAlive(pid) ? endTreeByID(pid) : 0;
  // OpenProcess function (processthreadsapi.h): while this handle is open the process object, and
  // with it the ID, cannot go to another process.
  const platform::win::OwnedHandle root(
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!root.valid()) return 0;
  if (creationTicks(root.get()) != identity.CreationTimeUtcTicks || !stillRunning(root.get())) return 0;
  std::optional<std::vector<detail::ProcessRow>> rows = treeRows();
  if (rows) {
    // The children are judged against the root's checked time, whatever the snapshot read for it.
    bool listed = false;
    for (detail::ProcessRow& row : *rows) {
      if (row.pid != pid) continue;
      row.creationTicks = identity.CreationTimeUtcTicks;
      listed = true;
    }
    if (!listed) rows->push_back({pid, 0, identity.CreationTimeUtcTicks});
  }
  return endTree(pid, rows, [&root] { return terminateThrough(root.get()); });
}

}  // namespace talvex::winapi
