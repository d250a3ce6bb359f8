// The operating system's own wording for an error number, so failures of system calls reach the
// log and the user in the words the system uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/error.hpp"

namespace talvex::platform {

// The system's message for `code` (a Win32 error on Windows, an errno value elsewhere) without a
// trailing line break; "winapi error #N" / "errno N" when the system has no text for it.
std::string SystemErrorText(std::uint32_t code);

// "<operation> <path>: <system text>", the form in which file operations fail. `errorCode` becomes
// the Error's code, for callers that branch on it.
contracts::Error PathError(std::string_view operation, std::string_view path, std::uint32_t systemCode,
                           int errorCode = 0);

}  // namespace talvex::platform
