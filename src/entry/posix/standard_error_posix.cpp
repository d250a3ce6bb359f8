// Standard error off Windows: the C stream, flushed so a line is out before the process ends.
#include "entry/standard_error.hpp"

#include <cstdio>

namespace talvex::entry {

void WriteStandardError(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace talvex::entry
