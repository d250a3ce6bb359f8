// The toolkit's two window procedures: the shared one of its registered classes and the subclass
// procedure of the system controls it wraps. Both hand each message to the window's Widget.
#pragma once

#include <windows.h>

namespace talvex::uikit::detail {

LRESULT CALLBACK SharedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR widget);

// The Widget whose window this is, or null.
class WidgetLookup {
 public:
  static void* find(HWND window);
};

}  // namespace talvex::uikit::detail
