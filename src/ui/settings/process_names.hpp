// The settings page's process-name text: one name a line, "#" comments, written however the user
// likes, read into the one normal form the profile stores.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::ui {

// The names of `text` in normal form (core::NormalizeProcessName): lines split at LF (CR LF and NUL
// count as line ends too, the edit shows no more past a NUL), trimmed of Unicode white space, blank
// and "#" lines skipped, empty and bare ".exe" results dropped. Case is kept: Game.exe and
// game.exe are two names.
std::set<std::string> parseProcessNames(std::string_view text);

// The names ordered by their lower-case forms, byte by byte; names equal but for case by their own
// bytes, so the same set always saves the same list.
std::vector<std::string> sortedNames(const std::set<std::string>& names);

// The names one a line, joined with CR LF as the edit shows them.
std::string joinNames(const std::vector<std::string>& names);

}  // namespace talvex::ui
