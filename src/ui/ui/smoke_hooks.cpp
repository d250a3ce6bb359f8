/*
 * Turns the four unattended-run environment variables into SmokeHooks. Each value goes through
 * parseWholeNumber and a range check, and malformed or out-of-range text yields none or 0.
 * readSmokeHooks reads all four variables once, while smokeExitSeconds reads the exit variable
 * again on its own.
 */
#include "ui/ui/smoke_hooks.hpp"

#include <limits>
#include <string>

#include "contracts/text.hpp"
#include "platform/environment.hpp"

namespace talvex::ui {

namespace {

// A whole number within [least, most], else nothing.
std::optional<std::int64_t> numberWithin(std::string_view text, std::int64_t least, std::int64_t most) {
  const std::optional<std::int64_t> number = parseWholeNumber(text);
  // Both bounds are inclusive, so smokePageFrom's range [0, pageCount - 1] admits exactly the
  // valid page indices.
  if (!number || *number < least || *number > most) return std::nullopt;
  return number;
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(std::string_view text) {
  bool negative = false;
  // "+7" and "-7" are accepted; a lone sign is left empty and is refused just below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Gathered as a negative number, whose range holds the positive one's.
  std::int64_t value = 0;
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (!contracts::IsASCIIDigit(c)) return std::nullopt;
    const int digit = c - '0';
    // The value is never positive here. The next step stays at or above kLeast only when value ≥
    // (kLeast + digit) / 10, and C++ division of a negative number truncates toward zero, which is
    // the ceiling this check needs.
    if (value < (kLeast + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // "-9223372036854775808" gathers exactly to kLeast and is returned above; the same digits
  // without the minus have no positive int64, so they give none.
  if (value == kLeast) return std::nullopt;
  return -value;
}

std::optional<int> smokePageFrom(std::string_view value, int pageCount) {
  // Widened first so pageCount - 1 cannot overflow; with pageCount 0 the range is empty and no
  // page is chosen.
  const std::optional<std::int64_t> page = numberWithin(value, 0, std::int64_t{pageCount} - 1);
  if (!page) return std::nullopt;
  return static_cast<int>(*page);
}

int smokeVmConfigSecondsFrom(std::string_view value) {
  return static_cast<int>(numberWithin(value, 1, kSmokeDelayMaxSeconds).value_or(0));
}

int smokeExitSecondsFrom(std::string_view value) {
  // Only this value is trimmed, so " 30 " gives 30 here while " 30" is refused by the other hooks.
  return static_cast<int>(numberWithin(contracts::TrimSpace(value), 1, kSmokeExitMaxSeconds).value_or(0));
}

bool smokeNodeDialogFrom(std::string_view value) { return value == "node"; }

SmokeHooks readSmokeHooks(int pageCount) {
  SmokeHooks hooks;
  hooks.page = smokePageFrom(platform::EnvironmentVariable(kSmokePageVariable), pageCount);
  hooks.vmConfigSeconds = smokeVmConfigSecondsFrom(platform::EnvironmentVariable(kSmokeVmConfigVariable));
  // Goes through smokeExitSeconds so both readers of the exit variable parse it the same way.
  hooks.exitSeconds = smokeExitSeconds();
  hooks.nodeDialog = smokeNodeDialogFrom(platform::EnvironmentVariable(kSmokeDialogVariable));
  return hooks;
}

int smokeExitSeconds() { return smokeExitSecondsFrom(platform::EnvironmentVariable(kSmokeExitVariable)); }

}  // namespace talvex::ui
