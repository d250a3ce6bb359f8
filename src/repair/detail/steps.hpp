// The two kinds of step: a program run through the host's runner and the registry change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/error.hpp"
#include "repair/repair.hpp"

namespace talvex::repair::detail {

// Runs `program` with `arguments` through the host's runner, up to host.toolLimit. Gives the
// trimmed output and, when the program did not start, exited with a code other than 0 or was
// ended at the limit, the error "<file name> 执行失败: <cause>" (output kept in every case).
std::pair<std::string, std::optional<contracts::Error>> runCommand(const Host& host, const std::string& program,
                                                                   const std::vector<std::string>& arguments);

// Sets DisabledComponents of the Tcpip6 parameters to 255 and gives the message for the summary:
// done, refused at opening the key (rights), or refused at setting the value.
std::string disableIPv6(const Host& host);

// The folder the system's tools are run from: platform::SystemToolFolder(), the same rule every
// tool run of the program follows (System32, or Sysnative for a 32-bit build on a 64-bit
// Windows); the environment's SystemRoot is never read, as any parent can set it. Where the system
// names no Windows folder, the one below C:\Windows. Windows builds only (win/system_host.cpp).
std::string system32();

// The file name of a program path: what follows its last backslash or slash.
std::string_view fileName(std::string_view path);

}  // namespace talvex::repair::detail
