// A handler table whose every entry ignores its arguments and returns 0.
#pragma once

#include "nfapi/driver_records.hpp"

namespace talvex::nfapi {

// Sixteen entries that do nothing: the table the driver self-check attaches, and the base of the
// relay's table. The entries are plain functions and live as long as the program.
HandlerTable NoopHandlers() noexcept;

}  // namespace talvex::nfapi
