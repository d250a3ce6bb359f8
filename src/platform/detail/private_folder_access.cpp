// The private folder's access list and its SDDL text.
#include "platform/detail/private_folder_access.hpp"

namespace talvex::platform::detail {

namespace {

// The SDDL aliases of the well-known groups.
const char* alias(Trustee trustee) {
  switch (trustee) {
    case Trustee::Administrators:
      return "BA";
    case Trustee::System:
      return "SY";
  }
  return "";
}

}  // namespace

FolderAccess PrivateFolderAccess() {
  return FolderAccess{
      .owner = Trustee::Administrators,
      .inheritsNothing = true,
      .allowed = {{Trustee::Administrators, true, true}, {Trustee::System, true, true}},
  };
}

std::string ToSddl(const FolderAccess& access) {
  std::string sddl = std::string("O:") + alias(access.owner) + "D:";
  if (access.inheritsNothing) sddl += "P";
  for (const AccessEntry& entry : access.allowed) {
    sddl += "(A;";
    if (entry.toFiles) sddl += "OI";
    if (entry.toSubfolders) sddl += "CI";
    sddl += ";FA;;;";
    sddl += alias(entry.trustee);
    sddl += ")";
  }
  return sddl;
}

}  // namespace talvex::platform::detail
