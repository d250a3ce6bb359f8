// Process-name comparison without building the normalised names, for the per-process scan path.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "contracts/text.hpp"

namespace talvex::core::detail {

// Processes that never get a node of their own and never inherit one (lower case, normalised).
inline constexpr std::array<std::string_view, 2> ignoredProcessNames = {
    "conhost.exe",
    "crashpad_handler.exe",
};

inline constexpr std::string_view kExeSuffix = ".exe";

// A process name in normal form, kept as a view into the original text: the normal form is `base`
// followed by ".exe" when `appendExe` is set.
struct NormalizedName {
  std::string_view base;
  bool appendExe = false;

  std::size_t size() const noexcept { return base.size() + (appendExe ? kExeSuffix.size() : 0); }
};

// The parts of NormalizeProcessName's result: trimmed, after the last "/" or "\", ".exe" appended
// unless it already ends so (in any case).
NormalizedName normalizedNameOf(std::string_view name) noexcept;

// Whether two normalised names are equal ignoring ASCII case. Inline: the target check runs it
// against every built-in name for every process of a scan, and most calls end at the length test.
inline bool sameProcessName(const NormalizedName& a, const NormalizedName& b) noexcept {
  if (a.size() != b.size()) return false;
  // Equal lengths and the same appended tail: the bases decide.
  if (a.appendExe == b.appendExe) return contracts::EqualFoldASCII(a.base, b.base);
  // Otherwise one base carries its own ".exe" and the other gets it appended; the ".exe" tails
  // match by construction, so only the part before them is compared.
  const NormalizedName& appended = a.appendExe ? a : b;
  const NormalizedName& own = a.appendExe ? b : a;
  return contracts::EqualFoldASCII(own.base.substr(0, appended.base.size()), appended.base);
}

// Whether `list`, whose entries are already in normal form (so they need no normalising on every
// call), holds `name`.
inline bool normalListHolds(std::span<const std::string_view> list, const NormalizedName& name) noexcept {
  for (std::string_view entry : list) {
    if (sameProcessName(NormalizedName{entry, false}, name)) return true;
  }
  return false;
}

}  // namespace talvex::core::detail
