// The Windows command line of a tool run: each argument quoted so that CommandLineToArgvW (and the
// C runtime's own parser, which follows the same rules) hands the child exactly the arguments the
// caller gave. Portable, so the rules are tested on every build; only the Windows runner uses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvex::platform::detail {

// One argument as it must appear on the command line: unchanged when it holds no blank (space,
// tab, line feed, vertical tab) or quote and is not empty; else in quotes, with each quote preceded
// by a backslash and every run of backslashes before a quote, or before the closing quote, doubled.
std::string QuoteArgument(std::string_view argument);

// The whole line: the program in quotes (argv[0] is split without backslash rules, and a path
// cannot hold a quote), then each argument after one space.
std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace talvex::platform::detail
