// The protected access list of a private folder, with Win32 security calls.
#include "platform/win/private_folder.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/detail/private_folder_access.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {

namespace {

contracts::Status protectFolder(std::string_view path) {
  const std::wstring sddl = wide(detail::ToSddl(detail::PrivateFolderAccess()));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // ConvertStringSecurityDescriptorToSecurityDescriptorW function (sddl.h)
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return contracts::Error("ConvertStringSecurityDescriptorToSecurityDescriptorW: " +
                            SystemErrorText(GetLastError()));
  }
  // GetSecurityDescriptorOwner function (securitybaseapi.h)
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  // GetSecurityDescriptorDacl function (securitybaseapi.h)
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::wstring name = wide(path);
  // SetNamedSecurityInfoW function (aclapi.h): also re-applies the inheritable entries to the
  // folder's existing files, so a file planted under a looser list loses it. An elevated token may
  // name its Administrators group as owner without any privilege.
  const DWORD status = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      dacl, nullptr);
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
