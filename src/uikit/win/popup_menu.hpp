// PopupMenu: a menu of commands shown at a screen point, as a context menu. show() waits for the
// user's choice and gives its command identifier, or 0 when the menu was dismissed (or a failure
// kept on the window thread ended it). Window thread only.
#pragma once

#include <string_view>

struct HMENU__;

namespace talvex::uikit {

class Widget;

class PopupMenu {
 public:
  // Throws contracts::Error when the system gives no menu.
  PopupMenu();
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // `command` above 0; a checked item shows a check mark. Texts are UTF-8 ("&" marks the access key).
  void addItem(std::string_view text, unsigned command, bool checked = false, bool enabled = true);
  void addSeparator();
  int itemCount() const;

  // The owner is brought to the foreground (as the system needs for the menu to close when the user
  // clicks elsewhere) and the menu tracked with its top-left corner at (x, y) on the screen.
  unsigned show(Widget& owner, int x, int y);
  // The same at the cursor's position.
  unsigned showAtCursor(Widget& owner);

 private:
  HMENU__* menu_;
};

}  // namespace talvex::uikit
