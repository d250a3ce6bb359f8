// The home folder: USERPROFILE as the process sees it, else the shell's profile folder.
#include "platform/home_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/environment.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {
namespace {

// Owns a text that the shell allocated.
class ShellText {
 public:
  ShellText() = default;
  ShellText(const ShellText&) = delete;
  ShellText& operator=(const ShellText&) = delete;
  ~ShellText() {
    // CoTaskMemFree function (combaseapi.h); also required when the call failed.
    CoTaskMemFree(text_);
  }
  PWSTR* out() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  PWSTR text_ = nullptr;
};

}  // namespace

std::string HomeFolder() {
  std::string profile = EnvironmentVariable("USERPROFILE");
  if (!profile.empty()) return profile;
  ShellText path;
  // SHGetKnownFolderPath function (shlobj_core.h)
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, path.out())) || path.get() == nullptr) return {};
  return win::utf8(path.get(), wcslen(path.get()));
}

}  // namespace talvex::platform
