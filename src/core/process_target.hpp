// ProcessTarget: files and shortcuts dropped on the settings page turned into process names.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::core {

// The outcome for one dropped item.
struct ProcessTarget {
  std::string SourcePath;   // the dropped path after cleaning
  std::string TargetPath;   // the path examined (a shortcut's target); empty when it failed before
  std::string ProcessName;  // ends with ".exe"; empty on failure
  std::string Error;        // empty on success, else the reason shown to the user
};

// Resolves a shortcut (.lnk) path to the path it points at.
using ShortcutResolver = std::function<contracts::Result<std::string>(std::string_view)>;

// One ProcessTarget per path, in order. An empty `resolver` means shortcuts cannot be resolved here.
// Only one level of shortcut is followed; a path that does not exist is not an error (the program
// may be installed later), but a folder is.
std::vector<ProcessTarget> ResolveProcessTargets(std::span<const std::string> paths, const ShortcutResolver& resolver);

}  // namespace talvex::core
