// The crash reporter: the edge of every task. A failure that escapes a task (any C++ exception) is
// stopped there, written to the crash log as one entry and the rest of the program goes on.
//
// An entry (UTF-8, LF line ends) reads:
//   ==== TALVEX 崩溃 <local time YYYY-MM-DD hh:mm:ss.mmm> ====
//   位置: <site label>
//   版本: <toolchain> / <os>-<arch>
//   规模: 进程数=<n> 节点数=<n> 分配数=<n>[ <context text>]
//   panic: <failure value>
//   出错线程 栈:
//   <the failing thread's stack, one frame a line, at most 1 MiB>
//   <empty line>
//
// No file error reaches a caller: an entry that cannot be written goes to standard error instead.
// Every function may be called from any thread. The crash log's lock is a leaf and is held only for
// the one write (or the pruning rewrite); the entry is built before it is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "applog/log_system.hpp"

namespace talvex::crash {

// Stores the three numbers of the counts line ("进程数", "节点数", "分配数", in that order), each
// atomically; they are 0 until the first call. An entry may combine numbers of two different calls.
void UpdateCounts(std::int64_t processes, std::int64_t nodes, std::int64_t allocations) noexcept;
// The context text that later entries add to their counts line (empty until the first call).
void SetExtra(std::string_view text) noexcept;

// TALVEX_CRASH_LOG when it is not empty; else "crash.log" in the folder "TALVEX" under the folder that
// ProgramData names; when that variable is empty, "TALVEX-crash.log" in the temporary folder.
std::string ChooseLogPath(const applog::LogSystem& system);
std::string LogPath();

// The text form of a failure value: an exception's what(), an Error's message, a thrown text as it
// stands, else the thrown type's name.
std::string DescribeFailure(std::exception_ptr failure);

// Writes one entry for `failure` under `site` with the calling thread's stack and never fails: a
// failure while reporting is itself stopped here. The entry goes to the crash log's folder, created
// with its parents, or to "TALVEX-crash.log" in the temporary folder when that folder cannot be
// made; when the file cannot take it, standard error gets "panic in <site>: <failure>" and the stack.
// Either way the caller goes on.
void Report(applog::LogSystem& system, std::string_view site, std::string_view failure) noexcept;
void Report(std::string_view site, std::string_view failure) noexcept;
void Report(std::string_view site, std::exception_ptr failure) noexcept;

// Handle's non-template half: calls run(task) as a task labelled `site`.
void Guard(std::string_view site, void (*run)(void*), void* task);

// Runs `task` (a callable taking nothing) as the task labelled `site`: an exception escaping it is
// stopped, reported under the label, and Handle returns as if the task had ended normally; nobody
// else is told. Stopping happens after C++ has unwound the throwing frames, so the stack in the
// entry starts at the task's edge. The one thing let through is the forced unwinding with which a
// cancelled POSIX thread ends. While the task runs, a hard fault on this thread (see
// fault_handlers.hpp) carries the same label.
template <class Task>
void Handle(std::string_view site, Task&& task) {
  using Callable = std::remove_reference_t<Task>;
  void (*run)(void*) = [](void* erased) { (*static_cast<Callable*>(erased))(); };
  Guard(site, run, const_cast<void*>(static_cast<const void*>(std::addressof(task))));
}

// Removes the crash entries stamped more than `age` before now (text before the first entry and
// entries whose stamp does not read stay; a file without any entry goes whole once it was last
// modified more than `age` ago; a file left without content is deleted), then deletes the trace files
// "talvex-gw-trace.txt" and "talvex-ui-trace.txt" of the temporary folder last modified more than
// `age` ago. Failures are ignored.
void PruneStale(applog::LogSystem& system, std::chrono::nanoseconds age) noexcept;
void PruneStale(std::chrono::nanoseconds age) noexcept;

}  // namespace talvex::crash
