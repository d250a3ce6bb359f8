// The protected access list of a private folder, with Win32 security calls.
#include "platform/win/private_folder.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {

namespace {

// Protected (no inherited entries), full control for Administrators (BA) and SYSTEM (SY), passed
// on to files and subfolders (OICI).
constexpr wchar_t kPrivateFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

contracts::Status protectFolder(std::string_view path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // ConvertStringSecurityDescriptorToSecurityDescriptorW function (sddl.h)
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateFolderSddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return contracts::Error("ConvertStringSecurityDescriptorToSecurityDescriptorW: " +
                            SystemErrorText(GetLastError()));
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // GetSecurityDescriptorDacl function (securitybaseapi.h)
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = wide(path);
  // SetNamedSecurityInfoW function (aclapi.h): also re-applies the inheritable entries to the
  // folder's existing files, so a file planted under a looser list loses it.
  const DWORD status = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, dacl, nullptr);
  // LocalFree function (winbase.h)
  LocalFree(descriptor);
  if (status != ERROR_SUCCESS) {
    const bool missing = status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
    return PathError("protect", path, status, missing ? kFileNotFound : 0);
  }
  return {};
}

}  // namespace

contracts::Status CreatePrivateDirectory(std::string_view path) {
  if (contracts::Status made = CreateDirectories(path); !made) {
    return made;
  }
  return protectFolder(path);
}

}  // namespace talvex::platform::win
