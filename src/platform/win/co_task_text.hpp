// A text the shell allocated with CoTaskMemAlloc (SHGetKnownFolderPath and its kind), freed with it.
#pragma once

#include <windows.h>

#include <objbase.h>

namespace talvex::platform::win {

class CoTaskText {
 public:
  CoTaskText() = default;
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  ~CoTaskText() {
    // CoTaskMemFree function (combaseapi.h); also required when the call failed.
    CoTaskMemFree(text_);
  }
  PWSTR* out() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  PWSTR text_ = nullptr;
};

}  // namespace talvex::platform::win
