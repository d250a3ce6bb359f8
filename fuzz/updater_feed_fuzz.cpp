// Fuzzes the update feed's reader and the version and address rules over arbitrary text. Beside no
// crash, what must hold for every input: each key and value the reader keeps is trimmed, non-empty
// and on one line, keys are lower case; version order is a consistent order (reflexive,
// antisymmetric, transitive over three slices of the input); a version with a part above 0 is
// valid; an address is refused or comes out as its trimmed self with at most "http://" in front,
// carries nothing the shell could split, and stays as it is when normalized again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "appversion/version.hpp"
#include "contracts/text.hpp"
#include "updater/detail/feed.hpp"
#include "updater/detail/version.hpp"

namespace {

namespace detail = talvex::updater::detail;
using talvex::contracts::TrimSpace;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void checkFeed(std::string_view text) {
  for (const auto& [key, value] : detail::parseFeed(text)) {
    require(!key.empty() && !value.empty());
    require(TrimSpace(key) == key && TrimSpace(value) == value);
    require(key.find_first_of(":\n") == std::string::npos && value.find('\n') == std::string::npos);
    require(key.front() != '#');
    for (char c : key) require(c < 'A' || c > 'Z');
  }
}

void checkVersion(std::string_view text) {
  bool positive = false;
  for (std::int32_t part : detail::splitVersion(text)) {
    require(part >= 0);
    positive = positive || part > 0;
  }
  if (positive) require(detail::validVersion(text));
  require(detail::compareVersion(text, text) == 0);
  const int order = detail::compareVersion(text, talvex::appversion::kVersion);
  require(order >= -1 && order <= 1);
  require(order == -detail::compareVersion(talvex::appversion::kVersion, text));
}

void checkOrder(std::string_view a, std::string_view b, std::string_view c) {
  const int ab = detail::compareVersion(a, b);
  const int bc = detail::compareVersion(b, c);
  const int ac = detail::compareVersion(a, c);
  require(ab == -detail::compareVersion(b, a));
  if (ab <= 0 && bc <= 0) require(ac <= 0);
  if (ab >= 0 && bc >= 0) require(ac >= 0);
}

void checkAddress(std::string_view text) {
  const std::string url = detail::normalizeURL(text);
  if (url.empty()) return;
  const std::string_view trimmed = TrimSpace(text);
  require(url == trimmed || url == "http://" + std::string(trimmed));
  require(talvex::contracts::HasPrefixFoldASCII(url, "http://") || talvex::contracts::HasPrefixFoldASCII(url, "https://"));
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte > 0x20 && byte != 0x7F && c != '"' && c != '\'');
  }
  require(detail::normalizeURL(url) == url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkFeed(text);
  checkVersion(text);
  checkAddress(text);
  for (const auto& [key, value] : detail::parseFeed(text)) {
    checkVersion(value);
    checkAddress(value);
  }
  const std::size_t third = size / 3;
  checkOrder(text.substr(0, third), text.substr(third, third), text.substr(2 * third));
  return 0;
}
