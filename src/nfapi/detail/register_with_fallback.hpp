// Registration with the TDI build as a second chance on Windows 7, where some systems refuse the
// WFP build.
#pragma once

#include <functional>
#include <string_view>

#include "contracts/result.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi::detail {

// Installs the embedded driver build `fileName`, reported under `label`.
using InstallDriver = std::function<contracts::Status(std::string_view fileName, std::string_view label)>;

// Registers `driver`. When that fails on NT 6.1 exactly, installs the TDI build and registers
// again, and that second result stands. Otherwise, and when the TDI build cannot be installed,
// the first registration error is the result.
contracts::Status registerWithFallback(Driver& driver, const Host& host, const InstallDriver& install);

}  // namespace talvex::nfapi::detail
