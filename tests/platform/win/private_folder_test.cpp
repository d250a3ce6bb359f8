/*
 * Checks that the private folder's access text, parsed by Windows' own SDDL conversion, gives a
 * protected DACL owned by Administrators. The DACL must hold exactly two inheritable full-access
 * allow entries, Administrators then SYSTEM. trusteeName turns each SID into a label so the
 * entries can be compared as a list.
 */
#include "platform/win/private_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/detail/private_folder_access.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform::win {
namespace {

// Any other SID maps to "other", so an unexpected trustee shows up as a mismatch in the final list
// instead of being skipped.
const char* trusteeName(PSID sid) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return "Administrators";
  if (IsWellKnownSid(sid, WinLocalSystemSid)) return "SYSTEM";
  return "other";
}

// Wine applies no access list to a folder, but it converts the text as Windows does: this is the
// descriptor the folder gets, read back field by field.
TEST(PrivateFolderDescriptor, ConvertsToAProtectedListOwnedByAdministratorsForThemAndSystemOnly) {
  const std::wstring sddl = wide(detail::ToSddl(detail::PrivateFolderAccess()));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The last argument, the descriptor's size, is not needed and so is left null.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  // SE_DACL_PROTECTED set means parent entries are not inherited.
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "inherits nothing from the parent";

  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted));
  ASSERT_NE(owner, nullptr);
  EXPECT_STREQ(trusteeName(owner), "Administrators");

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  std::vector<std::string> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    // The cast assumes an allow entry; the type check on the next line reports it when that is not
    // so.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
    // Both flags are needed so that files and subfolders created inside inherit the entry.
    EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "entry " << i;
    EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << "entry " << i;
    // SidStart is the first DWORD of the SID stored inside the ACE, so its address is the SID
    // itself.
    entries.push_back(trusteeName(const_cast<DWORD*>(&allowed->SidStart)));
  }
  // The descriptor was allocated by the conversion call and is released with LocalFree. This
  // happens only after the entries have been copied out as strings.
  LocalFree(descriptor);
  // Order matters: Administrators must come before SYSTEM.
  EXPECT_EQ(entries, (std::vector<std::string>{"Administrators", "SYSTEM"}));
}

}  // namespace
}  // namespace talvex::platform::win
