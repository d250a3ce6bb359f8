// The home folder: USERPROFILE as the process sees it, else the shell's profile folder.
#include "platform/home_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/environment.hpp"
#include "platform/win/co_task_text.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {

std::string HomeFolder() {
  std::string profile = EnvironmentVariable("USERPROFILE");
  if (!profile.empty()) return profile;
  win::CoTaskText path;
  // SHGetKnownFolderPath function (shlobj_core.h)
  if (FAILED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, path.out())) || path.get() == nullptr) return {};
  return win::utf8(path.get(), wcslen(path.get()));
}

}  // namespace talvex::platform
