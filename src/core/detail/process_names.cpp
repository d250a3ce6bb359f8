// Normalised process names as views, compared ignoring case.
#include "core/detail/process_names.hpp"

#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::core::detail {
namespace {

bool isSeparator(char c) noexcept { return c == '/' || c == '\\'; }

}  // namespace

NormalizedName normalizedNameOf(std::string_view name) noexcept {
  std::string_view base = contracts::TrimSpace(name);
  // Scans back for the last "/" or "\" and drops everything up to and including it, e.g.
  // "C:\apps\Game.EXE" gives base "Game.EXE" with appendExe false.
  for (std::size_t i = base.size(); i > 0; --i) {
    if (isSeparator(base[i - 1])) {
      base.remove_prefix(i);
      break;
    }
  }
  return {base, !contracts::HasSuffixFoldASCII(base, kExeSuffix)};
}

}  // namespace talvex::core::detail
