// The window program runUI runs: the window shell on Windows; elsewhere there is none, and it ends
// at once with 0.
#pragma once

namespace talvex::entry {

int WindowProgram();

}  // namespace talvex::entry
