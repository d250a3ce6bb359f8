// Standard error as the parent handed it over. The program is a window program: it gets no console
// of its own, so text goes only where a parent that redirected the handle will read it, and is lost
// otherwise.
#pragma once

#include <string_view>

namespace talvex::entry {

// Writes UTF-8 `text` whole; a failure is ignored.
void WriteStandardError(std::string_view text) noexcept;

}  // namespace talvex::entry
