/*
 * Turns version texts into lists of numbers and compares them. splitVersion lower-cases and trims
 * the text, drops one "v", trims again and splits at dots; leadingNumber reads each part.
 * validVersion and compareVersion both start from splitVersion, so "3.3.0-win7" reads as 3, 3, 0.
 */
#include "updater/detail/version.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/text.hpp"

namespace talvex::updater::detail {
namespace {

// Only the digits at the start count: "0-win7" gives 0 and "rc1" gives 0.
std::int32_t leadingNumber(std::string_view part) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (char c : part) {
    if (!contracts::IsASCIIDigit(c)) break;
    // Stays clamped once over, so a run of any length cannot overflow.
    value = std::min(kMax + 1, value * 10 + (c - '0'));
  }
  // A run past the limit is held at kMax + 1, which is brought back to kMax here, so "99999999999"
  // gives 2147483647.
  return static_cast<std::int32_t>(std::min(value, kMax));
}

}  // namespace

std::vector<std::int32_t> splitVersion(std::string_view text) {
  const std::string lowered = contracts::ToLowerASCII(contracts::TrimSpace(text));
  std::string_view rest = lowered;
  // Only one "v" is dropped: "vv3" leaves "v3", whose part reads 0.
  if (rest.starts_with('v')) rest.remove_prefix(1);
  rest = contracts::TrimSpace(rest);
  std::vector<std::int32_t> parts;
  for (std::string_view part : contracts::Split(rest, ".")) parts.push_back(leadingNumber(part));
  return parts;
}

bool validVersion(std::string_view text) {
  const std::vector<std::int32_t> parts = splitVersion(text);
  // One part above 0 settles it. All-zero parts also come from words and "v0", so those cases fall
  // to the text check below.
  if (std::any_of(parts.begin(), parts.end(), [](std::int32_t part) { return part > 0; })) return true;
  const std::string lowered = contracts::ToLowerASCII(contracts::TrimSpace(text));
  return lowered == "0" || lowered.starts_with("0.");
}

int compareVersion(std::string_view a, std::string_view b) {
  const std::vector<std::int32_t> left = splitVersion(a);
  const std::vector<std::int32_t> right = splitVersion(b);
  const std::size_t length = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < length; ++i) {
    // A missing part counts as 0, so "3.4" equals "3.4.0" and "3.10" is newer than "3.9".
    const std::int32_t x = i < left.size() ? left[i] : 0;
    const std::int32_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace talvex::updater::detail
