// Parsing the stand-in's script, line by line.
#include "nfapi/standin/script.hpp"

#include <charconv>

namespace talvex::nfapi::standin {

namespace {

// '\r' counts as blank, so script lines ending in CRLF parse like LF ones.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next blank-separated word of `line`, removed from it.
std::string_view nextWord(std::string_view& line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && !isBlank(line[end])) ++end;
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

template <class T>
std::optional<T> number(std::string_view word) {
  T value{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Example: with "nf_init -1 5\nnf_init crash", call 1 gives {-1, 5}, call 2 a crash, and call 3
// nullopt.
std::optional<ScriptedResult> ScriptedResultFor(std::string_view script, std::string_view function, int call) {
  int seen = 0;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    // When no newline is left, the rest is the last line and the script ends empty.
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    const std::string_view name = nextWord(line);
    if (name.empty() || name.front() == '#' || name != function) {
      continue;
    }
    const std::string_view first = nextWord(line);
    if (first == "crash") {
      if (++seen == call) {
        return ScriptedResult{.crash = true};
      }
      continue;
    }
    // A line with a bad status or error is skipped without counting, so the next well-formed line
    // of that function answers that call number.
    const std::optional<std::int32_t> status = number<std::int32_t>(first);
    const std::optional<std::uint32_t> win32 = number<std::uint32_t>(nextWord(line));
    if (!status || !win32) {
      continue;
    }
    if (++seen == call) {
      return ScriptedResult{*status, *win32};
    }
  }
  return std::nullopt;
}

}  // namespace talvex::nfapi::standin
