// Clipboard: text on the system clipboard, as UTF-16 (CF_UNICODETEXT) there and UTF-8 here; line
// ends pass unchanged. The clipboard is shared with every program, which may hold it open for a
// moment: opening is tried a few times before giving up. Window thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvex::uikit {

class Widget;

class Clipboard {
 public:
  // Puts `text` on the clipboard, owned by `owner`'s window; false when the clipboard could not be
  // opened or took nothing.
  static bool SetText(const Widget& owner, std::string_view text);
  // The clipboard's text; none when it holds none or could not be opened.
  static std::optional<std::string> Text(const Widget& owner);
};

}  // namespace talvex::uikit
