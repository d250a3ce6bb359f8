/*
 * Pins the security descriptor that PrivateFolderAccess describes, and the SDDL text ToSddl makes
 * from any FolderAccess. The first three tests fix the private folder itself: it is owned by
 * Administrators, blocks inheritance, and grants full access to Administrators and System, passed
 * down to files and subfolders. The parameterized cases check how ToSddl spells each part. The
 * owner follows O:, and P follows D: only when inheritsNothing is set. Each allowed entry becomes
 * one (A;..;FA;;;..) in list order, with OI for files and CI for subfolders.
 */
#include "platform/detail/private_folder_access.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace talvex::platform::detail {
namespace {

// Wine takes the list but reports one made from the Unix file mode, so what the folder really gets
// is pinned here, as the descriptor we hand to Windows.
TEST(PrivateFolderAccess, IsOwnedByAdministratorsAndInheritsNothing) {
  const FolderAccess access = PrivateFolderAccess();
  EXPECT_EQ(access.owner, Trustee::Administrators);
  EXPECT_TRUE(access.inheritsNothing);
}

TEST(PrivateFolderAccess, AllowsAdministratorsAndSystemOnlyWithEverythingBelowInheriting) {
  // Vector equality compares element by element, so Administrators must come before System, not
  // just both be present.
  const std::vector<AccessEntry> expected = {
      // trustee                toFiles toSubfolders
      {Trustee::Administrators, true, true},
      {Trustee::System, true, true},
  };
  EXPECT_EQ(PrivateFolderAccess().allowed, expected);
}

TEST(PrivateFolderAccess, IsTheSddlThatWindowsConverts) {
  EXPECT_EQ(ToSddl(PrivateFolderAccess()), "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

struct SddlCase {
  const char* name;
  FolderAccess access;
  const char* sddl;
};

// Lets gtest name a parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const SddlCase& c, std::ostream* out) { *out << c.name; }

class FolderAccessSddl : public ::testing::TestWithParam<SddlCase> {};

TEST_P(FolderAccessSddl, SpellsOwnerProtectionAndEachEntry) { EXPECT_EQ(ToSddl(GetParam().access), GetParam().sddl); }

// Worked example: {Administrators, true, {{System, true, false}}} gives O:BA, then D:P, then one
// entry with OI alone, so O:BAD:P(A;OI;FA;;;SY). An unprotected empty list leaves just O:SYD:.
INSTANTIATE_TEST_SUITE_P(
    Lists, FolderAccessSddl,
    ::testing::Values(
        SddlCase{"EmptyUnprotectedList", {Trustee::System, false, {}}, "O:SYD:"},
        SddlCase{"EmptyProtectedList", {Trustee::Administrators, true, {}}, "O:BAD:P"},
        SddlCase{"EntryForTheFolderAlone", {Trustee::Administrators, true, {{Trustee::System, false, false}}},
                 "O:BAD:P(A;;FA;;;SY)"},
        SddlCase{"EntryPassedToFilesOnly", {Trustee::Administrators, true, {{Trustee::System, true, false}}},
                 "O:BAD:P(A;OI;FA;;;SY)"},
        SddlCase{"EntryPassedToSubfoldersOnly",
                 {Trustee::Administrators, true, {{Trustee::Administrators, false, true}}},
                 "O:BAD:P(A;CI;FA;;;BA)"},
        SddlCase{"EntriesKeepTheirOrder",
                 {Trustee::System, false, {{Trustee::System, true, true}, {Trustee::Administrators, true, true}}},
                 "O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}),
    [](const ::testing::TestParamInfo<SddlCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::platform::detail
