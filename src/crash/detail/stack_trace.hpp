// The calling thread's stack as text, one frame a line.
#pragma once

#include <cstddef>
#include <string>

namespace talvex::crash::detail {

// The most a stack dump takes in an entry.
inline constexpr std::size_t kStackLimit = 1'048'576;

// Only the calling thread's stack: the others cannot be walked without stopping them, and a thread
// stopped while it holds the heap's lock would hang the reporter that then allocates. Lines read
// "#<n> <module>+0x<offset> <symbol>" (Windows) or as the C library's backtrace_symbols prints them
// (linux); symbol names appear where the system can find them. The `skip` innermost frames of the
// caller are left out. Implemented in win/stack_trace_win.cpp or posix/stack_trace_posix.cpp.
std::string captureStack(int skip);

// `dump` cut to at most kStackLimit bytes at a line end, so that a cut dump still ends in LF.
std::string limitStack(std::string dump);

}  // namespace talvex::crash::detail
