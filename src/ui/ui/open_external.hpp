// Opening the sidebar's links (the maker's site, the shop) in the user's browser. Only absolute
// http and https addresses with a host are handed on; anything else (a file, a share, a program
// name) is dropped with a line in the log, so no text that reaches this can start a program.
// Window thread.
#pragma once

#include <functional>
#include <string_view>

#include "contracts/result.hpp"

namespace talvex::ui {

// Longer addresses are refused.
inline constexpr std::size_t kExternalAddressMaxLength = 2048;

// True for an http or https address (either case) with a host (a name or a bracketed IPv6
// address, an optional port up to 65535), at most kExternalAddressMaxLength bytes, without
// user information, white space, control characters or backslashes.
bool isExternalAddress(std::string_view address);

// What hands an address to the system: winapi::OpenURL on Windows.
using ExternalOpener = std::function<contracts::Status(std::string_view)>;

// Opens `address` when isExternalAddress holds; true when the opener took it. A refused address and
// an opener's failure are logged under "ui".
bool openExternal(std::string_view address);

// Replaces the opener until called again; an empty one puts the system's back.
void SetExternalOpenerForTest(ExternalOpener opener);

}  // namespace talvex::ui
