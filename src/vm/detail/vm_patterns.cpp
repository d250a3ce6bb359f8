// Hand matchers for the VM scans' patterns.
#include "vm/detail/vm_patterns.hpp"

#include <cstddef>

#include "contracts/text.hpp"

namespace talvex::vm::detail {
namespace {

bool isBlankOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

bool isHexDigit(char c) noexcept {
  return contracts::IsASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads a fixed text, a run of a class or a blank run from `at` on, moving `at` past it.
class Cursor {
 public:
  Cursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::size_t at() const { return at_; }
  void skipBlanksAndTabs() {
    while (at_ < text_.size() && isBlankOrTab(text_[at_])) ++at_;
  }
  bool takeFolded(std::string_view word) {
    if (!contracts::HasPrefixFoldASCII(text_.substr(at_), word)) return false;
    at_ += word.size();
    return true;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool takeDigits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && contracts::IsASCIIDigit(text_[at_])) ++at_;
    return at_ > start;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// `[^<stop>]+\.vmx` followed by `stop` at `from`: the group's end, which is the first `stop` (the
// class cannot cross it), or none.
std::optional<std::size_t> vmxGroupEnd(std::string_view text, std::size_t from, char stop) {
  const std::size_t end = text.find(stop, from);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view group = text.substr(from, end - from);
  // At least one character of the class before ".vmx".
  if (group.size() < 5 || !contracts::HasSuffixFoldASCII(group, ".vmx")) return std::nullopt;
  return end;
}

// `(?i)(?:vmxPath|path)>` at the cursor.
bool takeTagName(Cursor& cursor) { return cursor.takeFolded("vmxpath>") || cursor.takeFolded("path>"); }

}  // namespace

std::vector<std::string_view> inventoryConfigPaths(std::string_view text) {
  std::vector<std::string_view> paths;
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    Cursor cursor(text, lineStart);
    cursor.skipBlanksAndTabs();
    bool prefix = cursor.takeFolded("vmlist") && cursor.takeDigits();
    if (prefix) {
      cursor.skipBlanksAndTabs();
      prefix = cursor.take('.');
    }
    if (prefix) {
      cursor.skipBlanksAndTabs();
      prefix = cursor.takeFolded("config");
    }
    if (prefix) {
      cursor.skipBlanksAndTabs();
      prefix = cursor.take('=');
    }
    if (prefix) {
      cursor.skipBlanksAndTabs();
      prefix = cursor.take('"');
    }
    std::size_t next = text.find('\n', lineStart);
    if (prefix) {
      if (std::optional<std::size_t> end = vmxGroupEnd(text, cursor.at(), '"')) {
        paths.push_back(text.substr(cursor.at(), *end - cursor.at()));
        // The group may span lines; the next match starts at a line start after this one ends.
        next = text.find('\n', *end);
      }
    }
    if (next == std::string_view::npos) break;
    lineStart = next + 1;
  }
  return paths;
}

std::vector<std::string_view> inventoryXmlPaths(std::string_view text) {
  std::vector<std::string_view> paths;
  std::size_t open = text.find('<');
  while (open != std::string_view::npos) {
    Cursor cursor(text, open + 1);
    if (takeTagName(cursor)) {
      const std::size_t groupStart = cursor.at();
      if (std::optional<std::size_t> end = vmxGroupEnd(text, groupStart, '<')) {
        Cursor closing(text, *end + 1);
        if (closing.take('/') && takeTagName(closing)) {
          paths.push_back(text.substr(groupStart, *end - groupStart));
          open = text.find('<', closing.at());
          continue;
        }
      }
    }
    open = text.find('<', open + 1);
  }
  return paths;
}

bool declaresGbk(std::string_view text) noexcept {
  constexpr std::string_view kDeclaration = ".encoding = \"gbk\"";
  for (std::size_t at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1)) {
    if (contracts::HasPrefixFoldASCII(text.substr(at), kDeclaration)) return true;
  }
  return false;
}

std::optional<VirtualBoxLine> virtualBoxLine(std::string_view line) noexcept {
  if (line.size() < 2 || line.front() != '"' || line.back() != '}') return std::nullopt;
  // The UUID class holds neither "{" nor a blank, so the brace, the blanks and the closing quote
  // before it each have one place only.
  std::size_t brace = line.size() - 1;
  while (brace > 0 && (isHexDigit(line[brace - 1]) || line[brace - 1] == '-')) --brace;
  if (brace == line.size() - 1 || brace == 0 || line[brace - 1] != '{') return std::nullopt;
  const std::size_t uuidStart = brace;
  std::size_t quote = brace - 1;
  while (quote > 0 && contracts::IsRegexSpace(line[quote - 1])) --quote;
  if (quote == brace - 1 || quote == 0 || line[quote - 1] != '"') return std::nullopt;
  const std::size_t nameEnd = quote - 1;
  // (.+) needs a character, and `.` takes none of the line breaks that trimming left inside.
  if (nameEnd < 2) return std::nullopt;
  const std::string_view name = line.substr(1, nameEnd - 1);
  if (name.find('\n') != std::string_view::npos) return std::nullopt;
  return VirtualBoxLine{name, line.substr(uuidStart, line.size() - 1 - uuidStart)};
}

bool isVMXMacText(std::string_view text) noexcept {
  if (text.size() != 17) return false;
  for (char c : text) {
    if (!isHexDigit(c) && c != ':') return false;
  }
  return true;
}

}  // namespace talvex::vm::detail
