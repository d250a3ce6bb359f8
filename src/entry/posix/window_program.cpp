#include "entry/window_program.hpp"

namespace talvex::entry {

// Only the Windows program has a window.
int WindowProgram() { return 0; }

}  // namespace talvex::entry
