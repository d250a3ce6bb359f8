/*
 * Reads the update feed's "key: value" text into a map, and checks and completes the addresses
 * taken from it. parseFeed handles one line at a time; normalizeURL refuses a whole address if any
 * character is one the shell could split or misread.
 */
#include "updater/detail/feed.hpp"

#include <map>
#include <string>
#include <string_view>

#include "contracts/text.hpp"

namespace talvex::updater::detail {
namespace {

// The UTF-8 byte-order mark, dropped where a line starts with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool unsafeInAddress(char32_t rune) {
  // Covers the C0 controls, DEL, the C1 controls, both quote marks and every Unicode space.
  return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || rune == '"' || rune == '\'' ||
         contracts::IsUnicodeSpace(rune);
}

}  // namespace

std::map<std::string, std::string> parseFeed(std::string_view text) {
  std::map<std::string, std::string> keys;
  for (std::string_view line : contracts::Split(text, "\n")) {
    line = contracts::TrimSpace(line);  // takes the CR of a CR LF too
    if (line.size() > 2 && line.starts_with(kByteOrderMark)) {
      line = contracts::TrimSpace(line.substr(kByteOrderMark.size()));
    }
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t colon = line.find(':');
    // A line starting with ":" has no key and is skipped.
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string key = contracts::ToLowerASCII(contracts::TrimSpace(line.substr(0, colon)));
    const std::string_view value = contracts::TrimSpace(line.substr(colon + 1));
    if (key.empty() || value.empty()) continue;
    // A repeated key overwrites the earlier value, so the last line wins.
    keys[key] = std::string(value);
  }
  return keys;
}

std::string normalizeURL(std::string_view text) {
  text = contracts::TrimSpace(text);
  // Each character is checked before the prefix test, so a single bad character empties the whole
  // result.
  for (std::string_view rest = text; !rest.empty();) {
    const contracts::DecodedRune decoded = contracts::DecodeRune(rest);
    if (unsafeInAddress(decoded.rune)) return {};
    rest.remove_prefix(decoded.size);
  }
  if (text.empty()) return {};
  if (contracts::HasPrefixFoldASCII(text, "http://") || contracts::HasPrefixFoldASCII(text, "https://")) {
    return std::string(text);
  }
  return "http://" + std::string(text);
}

}  // namespace talvex::updater::detail
