// Splitting a guarded path into its steps.
#include "platform/detail/guarded_steps.hpp"

#include "contracts/format.hpp"
#include "platform/errors.hpp"

namespace talvex::platform::detail {

// Each name between separators becomes a step, and empty ones from repeated, leading or trailing
// separators are skipped: "a//b/" gives "a" and "b".
contracts::Result<std::vector<std::string>> guardedSteps(std::string_view below) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  // The bound is <=, not <, so one pass runs after the last separator and a trailing name is
  // picked up.
  while (start <= below.size()) {
    std::size_t end = below.find_first_of("/\\", start);
    if (end == std::string_view::npos) {
      end = below.size();
    }
    const std::string_view step = below.substr(start, end - start);
    if (step == "." || step == "..") {
      return refusedPath(below);
    }
    if (!step.empty()) {
      steps.emplace_back(step);
    }
    start = end + 1;
  }
  // An empty text or one made only of separators ends here.
  if (steps.empty()) {
    return refusedPath(below);
  }
  return steps;
}

contracts::Error refusedPath(std::string_view path) {
  return contracts::Error(contracts::Format(kLinkInPathFormat, path), kLinkInPath);
}

}  // namespace talvex::platform::detail
