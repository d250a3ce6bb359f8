// The self-check's seams as the system provides them (win/system_win.cpp, posix/system_posix.cpp).
#pragma once

#include "drvcheck/detail/check.hpp"

namespace talvex::drvcheck::detail {

struct System {
  Facts facts;
  DriverLoader load;
};

System systemChecks();

}  // namespace talvex::drvcheck::detail
