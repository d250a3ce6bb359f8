// Lenient expiry date reading for node lists.
#include "core/detail/flexible_date.hpp"

#include <cstddef>
#include <optional>

#include "contracts/text.hpp"

namespace talvex::core::detail {
namespace {

// Reads the text from the front, one element at a time; every read either consumes what it
// matched or leaves the rest unchanged and fails.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : rest_(text) {}

  bool atEnd() const noexcept { return rest_.empty(); }

  bool literal(char c) noexcept {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // `minDigits` to `maxDigits` ASCII digits, as many as there are.
  std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) noexcept {
    std::size_t n = 0;
    int value = 0;
    while (n < maxDigits && n < rest_.size() && contracts::IsASCIIDigit(rest_[n])) {
      value = value * 10 + (rest_[n] - '0');
      ++n;
    }
    if (n < minDigits) return std::nullopt;
    rest_.remove_prefix(n);
    return value;
  }

  // "." or "," and at least one digit: the fraction of a second, read and dropped.
  void fraction() noexcept {
    if (rest_.size() < 2 || (rest_[0] != '.' && rest_[0] != ',') || !contracts::IsASCIIDigit(rest_[1])) return;
    rest_.remove_prefix(1);
    while (!rest_.empty() && contracts::IsASCIIDigit(rest_.front())) rest_.remove_prefix(1);
  }

 private:
  std::string_view rest_;
};

// Pattern: \d{1,2}:\d{2}:\d{2}([.,]\d+)? with hours 0..23, minutes and seconds 0..59.
bool readClock(DateScanner& scan) {
  const std::optional<int> hours = scan.number(1, 2);
  if (!hours || *hours > 23 || !scan.literal(':')) return false;
  const std::optional<int> minutes = scan.number(2, 2);
  if (!minutes || *minutes > 59 || !scan.literal(':')) return false;
  const std::optional<int> seconds = scan.number(2, 2);
  if (!seconds || *seconds > 59) return false;
  scan.fraction();
  return true;
}

// After "YYYY-MM-DD": nothing, or "-", " " or "T" and a time of day.
bool readDashTail(DateScanner& scan) {
  if (scan.atEnd()) return true;
  if (!scan.literal('-') && !scan.literal(' ') && !scan.literal('T')) return false;
  return readClock(scan);
}

// Every form but the strict one: the separator after the year picks the digit rules and the tail.
std::optional<contracts::DateOnly> readLooseDate(std::string_view text) {
  DateScanner scan(text);
  const std::optional<int> year = scan.number(4, 4);
  if (!year || text.size() < 5) return std::nullopt;
  const char separator = text[4];
  if (separator != '-' && separator != '/' && separator != '.') return std::nullopt;
  const std::size_t minDigits = separator == '-' ? 2 : 1;
  scan.literal(separator);
  const std::optional<int> month = scan.number(minDigits, 2);
  if (!month || !scan.literal(separator)) return std::nullopt;
  const std::optional<int> day = scan.number(minDigits, 2);
  if (!day) return std::nullopt;
  if (separator == '-' && !readDashTail(scan)) return std::nullopt;
  if (!scan.atEnd()) return std::nullopt;
  return contracts::DateOnly{*year, *month, *day};
}

}  // namespace

contracts::Result<contracts::DateOnly> parseFlexibleDate(std::string_view text) {
  contracts::Result<contracts::DateOnly> strict = contracts::ParseDateOnly(text);
  if (strict.ok()) return strict;
  const std::optional<contracts::DateOnly> loose = readLooseDate(text);
  if (!loose) return strict;
  // The strict reader owns the calendar: round-tripping through it checks that the date exists.
  contracts::Result<contracts::DateOnly> checked = contracts::ParseDateOnly(contracts::String(*loose));
  if (!checked.ok()) return strict;
  return checked;
}

}  // namespace talvex::core::detail
