// Where the WinDivert files go and when a file already there may stay.
#include "vmgw/detail/windivert_files.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"

namespace talvex::vmgw::detail {
namespace {

// The two variable values are given relative to "base", with "" meaning unset.
struct FoldersCase {
  const char* name;
  const char* programData;
  const char* localAppData;
  std::vector<std::pair<std::string, bool>> expected;  // relative to "base", machine-wide or not
};

class AssetCandidateFolders : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(AssetCandidateFolders, InOrderWithTheTemporaryFolderLast) {
  const FoldersCase& c = GetParam();
  // An unset variable stays "" instead of becoming "base", which is how assetCandidateFolders sees
  // a missing variable.
  const auto inBase = [&](std::string_view sub) { return sub.empty() ? std::string() : platform::JoinPath("base", sub); };
  const std::vector<AssetFolder> folders =
      assetCandidateFolders(inBase(c.programData), inBase(c.localAppData), platform::JoinPath("base", "tmp"));
  // The size is checked first, so the loop below never indexes past either vector.
  ASSERT_EQ(folders.size(), c.expected.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(folders[i].path, platform::JoinPath("base", c.expected[i].first)) << i;
    EXPECT_EQ(folders[i].machineWide, c.expected[i].second) << i;
  }
}

// Order is ProgramData, then LocalAppData, then the temporary folder. Only the ProgramData folder
// is machine-wide, and an unset variable drops its entry without moving the others.
INSTANTIATE_TEST_SUITE_P(
    Variables, AssetCandidateFolders,
    ::testing::Values(
        FoldersCase{"BothSet", "pd", "local",
                    {{"pd/TALVEX/windivert", true}, {"local/TALVEX/windivert", false}, {"tmp/TALVEX-windivert", false}}},
        FoldersCase{"OnlyLocalAppData", "", "local",
                    {{"local/TALVEX/windivert", false}, {"tmp/TALVEX-windivert", false}}},
        FoldersCase{"OnlyProgramData", "pd", "", {{"pd/TALVEX/windivert", true}, {"tmp/TALVEX-windivert", false}}},
        FoldersCase{"NeitherSet", "", "", {{"tmp/TALVEX-windivert", false}}}),
    [](const ::testing::TestParamInfo<FoldersCase>& info) { return std::string(info.param.name); });

// A temporary folder ending in a separator yields the same path as one without it, with no doubled
// separator.
TEST(AssetCandidateFolders, TemporaryFolderWithTrailingSeparator) {
  const std::vector<AssetFolder> folders = assetCandidateFolders("", "", platform::JoinPath("base", "tmp") + "/");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].path, platform::JoinPath("base", "tmp/TALVEX-windivert"));
}

struct UpToDateCase {
  const char* name;
  std::vector<std::uint8_t> existing;
  bool keep;
};

class AssetUpToDate : public ::testing::TestWithParam<UpToDateCase> {};

TEST_P(AssetUpToDate, OnlyTheSameBytesAreKept) {
  // A five-byte embedded file that each case's existing bytes are compared against.
  const std::vector<std::uint8_t> embedded = {'M', 'Z', 0x90, 0x00, 0x03};
  EXPECT_EQ(assetUpToDate(GetParam().existing, embedded), GetParam().keep);
}

// Only identical bytes are kept. A file one byte shorter or longer, a changed first or last byte,
// or an empty file each means the file is replaced.
INSTANTIATE_TEST_SUITE_P(
    Files, AssetUpToDate,
    ::testing::Values(UpToDateCase{"Identical", {'M', 'Z', 0x90, 0x00, 0x03}, true},
                      UpToDateCase{"SameSizeLastByteDiffers", {'M', 'Z', 0x90, 0x00, 0x04}, false},
                      UpToDateCase{"SameSizeFirstByteDiffers", {'N', 'Z', 0x90, 0x00, 0x03}, false},
                      UpToDateCase{"Shorter", {'M', 'Z', 0x90, 0x00}, false},
                      UpToDateCase{"Longer", {'M', 'Z', 0x90, 0x00, 0x03, 0x00}, false},
                      UpToDateCase{"Empty", {}, false}),
    [](const ::testing::TestParamInfo<UpToDateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvex::vmgw::detail
