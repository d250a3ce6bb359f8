// Opening a link with the shell's "open" verb. Windows builds only: the definition lives in
// win/open_url_api.cpp.
#pragma once

#include <string_view>

#include "contracts/result.hpp"

namespace talvex::winapi {

// Hands `link` to the shell's "open" verb in a normal window. Fails with "链接为空" for an empty
// link (without asking the shell) and with "无法打开链接（错误码 N）" when the shell reports N ≤ 32.
contracts::Status OpenURL(std::string_view link);

}  // namespace talvex::winapi
