// runUI: the window program and the one recovery on the window thread. A failure that unwinds out of
// the window program (one that nothing nearer caught) is written to the crash log under "main.ui",
// announced on standard error with the crash log's path and turned into exit code 3.
#pragma once

#include <functional>
#include <string_view>

namespace talvex::entry {

// Runs the window program and returns its exit code, or 3 after a failure as above.
int runUI();

// runUI around `windowProgram`, announcing a failure through `standardError`.
int runUI(const std::function<int()>& windowProgram, const std::function<void(std::string_view)>& standardError);

}  // namespace talvex::entry
