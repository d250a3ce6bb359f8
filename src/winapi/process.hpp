// The process list, process liveness and the ending of process trees. Windows builds only: the
// definitions live in win/process_api.cpp.
#pragma once

#include <cstdint>
#include <map>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "core/process_snapshot.hpp"

namespace talvex::winapi {

// Every process the system lists with an ID above 0, keyed by process ID, with its parent, creation
// ticks and command line. A process that cannot be opened (a protected one) is still listed, with
// creation ticks 0 and an empty command line. Systems before Windows 8.1 have no command-line query;
// there the line is read from the process's own memory, which needs the right to read it (processes
// that refuse it keep an empty command line). Fails with "创建进程快照失败: ..." only when the
// system cannot take the snapshot; an empty snapshot gives an empty map. Called once a second by the
// scan: opens each process once, and a second time where the query is missing.
contracts::Result<std::map<std::int32_t, core::ProcessSnapshot>> CaptureProcesses();

// True while the process with this ID has not exited; false for IDs of 0 and below and whenever
// the process cannot be queried.
bool IsProcessAlive(std::int32_t pid);

// Ends the process and all its descendants as one snapshot shows them, deepest first and the
// process itself last, each with exit code 1; failures to end one are ignored. A process counts as
// a child only when it was created at or after its parent, so a program that inherited a reused
// parent ID is left alone. When the snapshot fails, only the process itself is ended. Nothing
// happens for IDs below 1.
void KillTree(std::int32_t pid);

// KillTree for a process known by its identity, which stays safe when the ID has been handed out
// again since the identity was taken (a confirmation box may sit between the two). The root is
// opened first and ended through that handle, so its ID cannot change hands in between; nothing is
// ended unless its creation ticks equal the identity's. Ticks of 0 (unknown) fall back to the ID
// alone: a live process with that ID has its tree ended as KillTree does. This program's own
// process and IDs below 1 are never ended. Returns how many processes were ended (0 when the ID
// names another process or none).
int KillTreeIfCreated(const contracts::ProcessIdentity& identity);

}  // namespace talvex::winapi
