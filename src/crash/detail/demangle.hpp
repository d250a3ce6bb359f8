// Readable C++ names from the toolchain's mangled ones.
#pragma once

#include <optional>
#include <string>

namespace talvex::crash::detail {

// "_ZN3foo3barEv" as "foo::bar()", "i" as "int"; nothing when `mangled` is not a name the ABI knows.
std::optional<std::string> demangle(const char* mangled);

}  // namespace talvex::crash::detail
