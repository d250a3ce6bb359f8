/*
 * Runs the Windows window shell; its result becomes runUI's exit code.
 */
#include "entry/window_program.hpp"

#include "ui/shell/win/shell.hpp"

namespace talvex::entry {

int WindowProgram() { return ui::Run(); }

}  // namespace talvex::entry
