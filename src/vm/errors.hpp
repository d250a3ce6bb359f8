// The texts of the VM package's own failures. Scans report none: only the tool runner, which the
// VM configuration also uses, hands a failure on, and these two are its own (the runner's other
// failures are the platform's). One line each.
#pragma once

#include <string_view>

namespace talvex::vm {

// Followed by the program: the seams hold no runner (start-up did not install the system's).
inline constexpr std::string_view kNoRunnerPrefix = "no tool runner: ";
// Between the program and the exception's text: the runner threw instead of failing the run.
inline constexpr std::string_view kRunnerThrewSeparator = ": ";

}  // namespace talvex::vm
