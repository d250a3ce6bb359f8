// The access list a private folder gets, as data: the portable tests read it, and the Windows code
// (win/private_folder.cpp) converts its SDDL text into the descriptor it applies.
#pragma once

#include <string>
#include <vector>

namespace talvex::platform::detail {

// The well-known groups an entry or the owner can name.
enum class Trustee { Administrators, System };

// Full control for `trustee`, passed on to the folder's files and subfolders as flagged. Nothing is
// ever denied: a protected list names everyone who gets in.
struct AccessEntry {
  Trustee trustee;
  bool toFiles;       // object inherit
  bool toSubfolders;  // container inherit

  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

struct FolderAccess {
  // The owner may always rewrite the list, so a folder that a user made first must change hands.
  Trustee owner;
  bool inheritsNothing;  // protected: the parent's inheritable entries do not apply
  std::vector<AccessEntry> allowed;
};

// Owned by Administrators; protected; Administrators and SYSTEM with full control, passed on to
// everything below; nobody else.
FolderAccess PrivateFolderAccess();

// `access` in the security descriptor definition language, owner and access list only:
// "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" for PrivateFolderAccess().
std::string ToSddl(const FolderAccess& access);

}  // namespace talvex::platform::detail
