// The key under which the engine remembers the last rule list the VM rule sink accepted.
#pragma once

#include <span>
#include <string>

namespace talvex::engine {

// "global" for the empty list; otherwise "vm:" and the names sorted in ascending byte order,
// joined by ",". Two lists with the same key narrow the driver's rules in the same way.
std::string vmRuleKeyFor(std::span<const std::string> processNames);

}  // namespace talvex::engine
