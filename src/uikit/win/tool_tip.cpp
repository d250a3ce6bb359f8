#include "uikit/win/tool_tip.hpp"

#include <windows.h>
#include <commctrl.h>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/dpi.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {

namespace {

// A tip wider than this (96-DPI units) wraps; without a width the system never breaks at "\n".
constexpr int kTipWidth = 360;

TOOLINFOW toolFor(HWND owner, HWND tool) {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  return info;
}

}  // namespace

ToolTip::ToolTip(Window& owner) : owner_(owner.handle()) {
  // CreateWindowExW function (winuser.h) with TOOLTIPS_CLASSW: a pop-up owned by the window.
  window_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    const DWORD code = GetLastError();
    throw contracts::Error(contracts::Format(kSystemCallFormat, "CreateWindowExW", "tooltips_class32",
                                             platform::SystemErrorText(code)),
                           kWindowCreationFailed);
  }
  SendMessageW(window_, TTM_SETMAXTIPWIDTH, 0, ScaleForDpi(kTipWidth, owner.dpi()));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(owner.font()), FALSE);
}

ToolTip::~ToolTip() {
  if (IsWindow(window_)) DestroyWindow(window_);
}

void ToolTip::setText(const Widget& tool, std::string_view text) {
  if (tool.handle() == nullptr || !IsWindow(window_)) return;
  TOOLINFOW info = toolFor(owner_, tool.handle());
  SendMessageW(window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  if (text.empty()) return;
  std::wstring wide = platform::win::wide(text);
  info.lpszText = wide.data();
  // TTM_ADDTOOLW message: the control keeps its own copy of the text.
  SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

int ToolTip::toolCount() const {
  return IsWindow(window_) ? static_cast<int>(SendMessageW(window_, TTM_GETTOOLCOUNT, 0, 0)) : 0;
}

}  // namespace talvex::uikit
