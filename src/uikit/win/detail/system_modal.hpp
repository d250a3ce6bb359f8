// While one of the system's modal loops (a message box, a popup menu, a file dialog) runs on the
// window thread: a kept failure ends it, so that the failure reaches the outer loop instead of
// waiting for the user. A dialog box is found as the first top-level "#32770" the thread creates meanwhile.
#pragma once

#include <windows.h>

namespace talvex::uikit::detail {

class SystemModal {
 public:
  enum class Kind { DialogBox, Menu };

  // Needs the thread's Application.
  explicit SystemModal(Kind kind);
  ~SystemModal();
  SystemModal(const SystemModal&) = delete;
  SystemModal& operator=(const SystemModal&) = delete;

 private:
  static LRESULT CALLBACK hookProcedure(int code, WPARAM wParam, LPARAM lParam);
  void end();

  Kind kind_;
  HHOOK hook_ = nullptr;
  HWND box_ = nullptr;
  int token_ = 0;
  SystemModal* outer_;  // the watch this one lies inside, or null
};

}  // namespace talvex::uikit::detail
