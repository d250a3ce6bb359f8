// The system's way to open a link: win/external_opener.cpp, posix/external_opener.cpp.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::ui::detail {

contracts::Status openWithSystem(std::string_view address);

}  // namespace talvex::ui::detail
