// MessageBox: the system's message box, owned by a window and modal to it. A failure kept on the
// window thread while it shows ends it (as cancelled or "no"). Window thread only.
//
// <windows.h> names its MessageBoxW "MessageBox" through a macro, which this header takes away:
// include it after <windows.h>, and call the system's box as MessageBoxW.
#pragma once

#include <string_view>

#ifdef MessageBox
#undef MessageBox
#endif

namespace talvex::uikit {

class Widget;

enum class MessageBoxButtons { Ok, OkCancel, YesNo };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No };

class MessageBox {
 public:
  // `owner` may be null (a box of no window). Texts are UTF-8.
  static MessageBoxAnswer Show(const Widget* owner, std::string_view title, std::string_view text,
                               MessageBoxButtons buttons = MessageBoxButtons::Ok,
                               MessageBoxIcon icon = MessageBoxIcon::None);
};

}  // namespace talvex::uikit
