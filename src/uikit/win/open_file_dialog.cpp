/*
 * Fills an OPENFILENAMEW from the struct's fields and runs GetOpenFileNameW inside a SystemModal
 * scope. The result becomes a UTF-8 path, nothing for a cancel, or a thrown contracts::Error when
 * the dialog fails. A pending failure is checked both before and after the dialog, so one kept
 * while it was open also reads as cancelled.
 */
#include "uikit/win/open_file_dialog.hpp"

#include <windows.h>
#include <commdlg.h>

#include <cstdio>

#include "contracts/error.hpp"
#include "contracts/format.hpp"
#include "platform/win/wide_text.hpp"
#include "uikit/errors.hpp"
#include "uikit/win/detail/system_modal.hpp"
#include "uikit/win/trampoline.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

namespace {

// Room for one long path ("\\?\" paths run to 32,767 characters).
constexpr std::size_t kPathRoom = 32768;

// "a|b|c|d" → "a\0b\0c\0d\0\0", the form lpstrFilter takes.
std::wstring systemFilter(const std::string& filter) {
  // Each "|" becomes a NUL, then one terminator is ensured and a second appended: "a|b" and "a|b|"
  // both end as "a\0b\0\0".
  std::wstring wide = platform::win::wide(filter);
  for (wchar_t& unit : wide) {
    if (unit == L'|') unit = L'\0';
  }
  if (wide.empty() || wide.back() != L'\0') wide.push_back(L'\0');
  wide.push_back(L'\0');
  return wide;
}

}  // namespace

std::optional<std::string> OpenFileDialog::show(const Widget* owner) const {
  if (FailurePending()) return std::nullopt;
  // Zero-filled, so the dialog opens with no file name and the path it writes stays
  // NUL-terminated.
  std::wstring path(kPathRoom, L'\0');
  const std::wstring wideTitle = platform::win::wide(title);
  const std::wstring wideFilter = systemFilter(filter.empty() ? std::string("*.*|*.*") : filter);
  const std::wstring wideFolder = platform::win::wide(folder);
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner != nullptr ? owner->handle() : nullptr;
  request.lpstrFilter = wideFilter.c_str();
  request.nFilterIndex = static_cast<DWORD>(filterIndex);
  request.lpstrFile = path.data();
  request.nMaxFile = static_cast<DWORD>(path.size());
  request.lpstrTitle = wideTitle.empty() ? nullptr : wideTitle.c_str();
  request.lpstrInitialDir = wideFolder.empty() ? nullptr : wideFolder.c_str();
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  BOOL chosen = FALSE;
  {
    const detail::SystemModal watch(detail::SystemModal::Kind::DialogBox);
    // GetOpenFileNameW function (commdlg.h): FALSE for a cancel and for a failure alike.
    chosen = GetOpenFileNameW(&request);
  }
  // Checked even when a file was chosen: a failure kept while the dialog was open drops the
  // choice.
  if (FailurePending()) return std::nullopt;
  if (!chosen) {
    // CommDlgExtendedError function (commdlg.h): 0 when the user cancelled.
    const DWORD code = CommDlgExtendedError();
    if (code == 0) return std::nullopt;
    // Any other code is a failure, shown in hex padded to four digits, so 0x12 prints as "0x0012".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04lX", static_cast<unsigned long>(code));
    throw contracts::Error(contracts::Format(kSystemCallFormat, "GetOpenFileNameW", "file dialog", hex),
                           kFileDialogFailed);
  }
  // Trims the zero fill after the written path, so utf8 gets only the path.
  path.resize(wcsnlen(path.c_str(), path.size()));
  return platform::win::utf8(path);
}

}  // namespace talvex::uikit
