// The command line that starts Explorer on a path.
#pragma once

#include <string>
#include <string_view>

#include "applog/log_system.hpp"
#include "contracts/result.hpp"

namespace talvex::applog::detail {

// `"<explorer>" /select,"<path>"` or `"<explorer>" "<path>"`. Every path is quoted whole, so blanks
// and commas in it stay part of it, and a trailing backslash is doubled so that it cannot escape the
// closing quote. A path holding a double quote or a control character (which no Windows file name
// can contain) is refused: quoted or not, it could end the argument and add switches of its own.
contracts::Result<std::string> explorerCommandLine(std::string_view explorerPath, ExplorerView view,
                                                   std::string_view path);

}  // namespace talvex::applog::detail
