#include "uikit/win/clipboard.hpp"

#include <windows.h>

#include <cstring>

#include "platform/win/wide_text.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

namespace {

constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenPauseMs = 10;

// Opens the clipboard for `owner`, closed again on destruction.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts && !open_; ++attempt) {
      // OpenClipboard function (winuser.h): fails while another window has it open.
      open_ = OpenClipboard(owner) != FALSE;
      if (!open_) Sleep(kOpenPauseMs);
    }
  }
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;

  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

bool Clipboard::SetText(const Widget& owner, std::string_view text) {
  // SetClipboardData fails for a clipboard opened without an owner and then emptied.
  if (owner.handle() == nullptr) return false;
  const std::wstring wide = platform::win::wide(text);
  const OpenClipboardScope clipboard(owner.handle());
  if (!clipboard.open() || !EmptyClipboard()) return false;
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);
  // SetClipboardData function (winuser.h): the clipboard owns the memory only when it succeeds.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

std::optional<std::string> Clipboard::Text(const Widget& owner) {
  const OpenClipboardScope clipboard(owner.handle());
  if (!clipboard.open()) return std::nullopt;
  HANDLE memory = GetClipboardData(CF_UNICODETEXT);
  if (memory == nullptr) return std::nullopt;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(memory));
  if (text == nullptr) return std::nullopt;
  // The block may be larger than its text, and another program's may lack the final NUL.
  const std::size_t units = GlobalSize(memory) / sizeof(wchar_t);
  const std::size_t length = wcsnlen(text, units);
  std::string result = platform::win::utf8(text, length);
  GlobalUnlock(memory);
  return result;
}

}  // namespace talvex::uikit
