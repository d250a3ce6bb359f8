// Where the driver's files go on the host, from the environment variables that name the system's
// folders.
#pragma once

#include <string>

#include "contracts/result.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

// SystemRoot\System32\drivers\netfilter2.sys; empty when SystemRoot is not set.
std::string DriverServicePath(const Host& host);

// ProgramData\TALVEX\runtime, else SystemDrive\ProgramData\TALVEX\runtime; fails with
// "无法确定 ProgramData 目录" when neither variable is set.
contracts::Result<std::string> RuntimeDir(const Host& host);

// The drivers folder as this program can write it: through Sysnative under WOW64, where System32
// would be redirected to the 32-bit folder. Fails with "SystemRoot 环境变量为空".
contracts::Result<std::string> NativeDriversDir(const Host& host);

// The drivers folder as the driver's registration names it (always System32). Fails like
// NativeDriversDir.
contracts::Result<std::string> RegisterDriversDir(const Host& host);

// Whether the kernel is 64-bit: always in a 64-bit build, under WOW64 in a 32-bit one. The driver
// build follows the kernel, not the program.
bool KernelIs64(const Host& host);

}  // namespace talvex::nfapi
