// COM results in the form the shortcut messages show them.
#pragma once

#include <cstdint>
#include <string>

namespace talvex::winapi::detail {

// "0x" and eight upper-case hexadecimal digits of the result's bits, e.g. "0x80070002".
std::string hresultText(std::int32_t result);

}  // namespace talvex::winapi::detail
