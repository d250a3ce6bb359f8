// Cleaning of paths dropped on the settings page.
#pragma once

#include <string>
#include <string_view>

namespace talvex::core::detail {

// Trimmed, without surrounding quotes; a "file://" URL (any case) becomes a Windows path: three
// slashes give a drive path, two a network path ("\\host\..."), and every "/" becomes "\".
std::string cleanDroppedPath(std::string_view path);

}  // namespace talvex::core::detail
