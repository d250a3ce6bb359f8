// Shortcut resolution through the shell's link object (IShellLinkW with its IPersistFile).
#include "winapi/shortcut.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "contracts/format.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/detail/hresult_text.hpp"
#include "winapi/errors.hpp"
#include "winapi/win/com_ref.hpp"

namespace talvex::winapi {

namespace {

// Targets are read into the longest path Windows can hand out.
constexpr int kTargetUnits = 32768;

// COM on the calling thread for one call. A thread that already runs COM in the other apartment
// mode (RPC_E_CHANGED_MODE) can still use the in-process link object, and is left as it is; only a
// successful initialisation is undone, when the scope ends.
class ComScope {
 public:
  // CoInitialize function (objbase.h): S_OK, or S_FALSE when this thread already had COM.
  ComScope() : result_(CoInitialize(nullptr)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (result_ == S_OK || result_ == S_FALSE) {
      // CoUninitialize function (combaseapi.h)
      CoUninitialize();
    }
  }
  bool usable() const { return result_ == S_OK || result_ == S_FALSE || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

std::string text(HRESULT result) { return detail::hresultText(static_cast<std::int32_t>(result)); }

contracts::Result<std::wstring> targetPath(IShellLinkW& link, DWORD flags) {
  std::vector<wchar_t> buffer(kTargetUnits);
  // IShellLinkW::GetPath method (shobjidl_core.h): S_FALSE and an empty text when there is none.
  const HRESULT result = link.GetPath(buffer.data(), kTargetUnits, nullptr, flags);
  if (FAILED(result)) return contracts::Errorf(kShortcutPathFailedFormat, text(result));
  buffer.back() = L'\0';
  return std::wstring(buffer.data());
}

}  // namespace

contracts::Result<std::string> ResolveShortcutTarget(std::string_view path) {
  if (path.empty()) return contracts::Error(std::string(kEmptyShortcutPath));
  // The objects below are released before the scope uninitialises COM (reverse declaration order).
  const ComScope com;
  if (!com.usable()) return contracts::Errorf(kComInitFailedFormat, text(com.result()));

  win::ComRef<IShellLinkW> link;
  // CoCreateInstance function (combaseapi.h)
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put());
  if (FAILED(result)) return contracts::Errorf(kShellLinkCreateFailedFormat, text(result));
  win::ComRef<IPersistFile> file;
  // IUnknown::QueryInterface method (unknwn.h)
  result = link->QueryInterface(IID_IPersistFile, file.put());
  if (FAILED(result)) return contracts::Errorf(kPersistFileFailedFormat, text(result));

  if (path.find('\0') != std::string_view::npos) {
    return contracts::Errorf(kBadShortcutPathFormat, contracts::Error(std::string(kPathHoldsNul)));
  }
  // IPersistFile::Load method (objidl.h): STGM_READ.
  result = file->Load(platform::win::wide(path).c_str(), STGM_READ);
  if (FAILED(result)) return contracts::Errorf(kShortcutLoadFailedFormat, text(result));
  // IShellLinkW::Resolve method (shobjidl_core.h): SLR_NO_UI, no window. A target that moved may
  // still be found; a failure leaves the stored path, which is read either way.
  link->Resolve(nullptr, SLR_NO_UI);

  contracts::Result<std::wstring> target = targetPath(*link.get(), 0);
  if (!target.ok()) return std::move(target).error();
  if (target->empty()) {
    // Shortcuts to paths with unexpanded variables give their target only in raw form.
    target = targetPath(*link.get(), SLGP_RAWPATH);
    if (!target.ok()) return std::move(target).error();
  }
  if (target->empty()) return contracts::Error(std::string(kShortcutWithoutTarget));
  return platform::win::utf8(*target);
}

}  // namespace talvex::winapi
