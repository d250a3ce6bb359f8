// The command line of another process, for the process list. Two ways: the system's command-line
// query (Windows 8.1 and later), and where the system lacks it (Windows 7 and 8, Wine) the target's
// own process parameters read from its memory. Each way is declared here so the tests can run the
// second even where the first answers. Every failure is silent: the empty text, never an error.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace talvex::winapi::win {

// The line process `pid` was started with. `process` is open with limited query rights; the second
// way opens the process again with the right to read its memory, and only when the first failed.
std::string processCommandLine(HANDLE process, DWORD pid);

// The system's command-line query of `process` (limited query rights suffice); nullopt when the
// system cannot answer it, the empty text when the process has an empty command line.
std::optional<std::string> commandLineFromQuery(HANDLE process);

// The command line in the process parameters of process `pid`, through whichever route its bitness
// and ours need; empty when the process cannot be opened for reading or any read fails.
std::string commandLineFromParameters(DWORD pid);

}  // namespace talvex::winapi::win
