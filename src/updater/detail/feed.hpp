// The feed's text: "key: value" lines, and the addresses it gives.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace talvex::updater::detail {

// Keys (lower-cased) to values, the last line of a key winning. Lines end in LF or CR LF; blanks
// around a line, a byte-order mark at its start and blanks after that are ignored; empty lines,
// "#" lines, lines without ":" or starting with it, and lines with an empty key or value are skipped.
std::map<std::string, std::string> parseFeed(std::string_view text);

// An address as the about page may open it: trimmed, "http://" put in front unless it starts with
// "http://" or "https://" in any letter case. Empty for an empty text, and for one holding blanks,
// quotes or control characters, which the shell would split or misread, so the default stays.
std::string normalizeURL(std::string_view text);

}  // namespace talvex::updater::detail
