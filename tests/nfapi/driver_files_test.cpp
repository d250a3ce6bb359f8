/*
 * Tests two guards over the embedded driver files. The first is MayChangeHostDriver, which permits
 * changing the host's driver only in a build with the vendor's files, or when
 * TALVEX_TEST_STANDIN_DRIVER is set and non-empty; otherwise it fails with
 * kCodeNoVendorDriverFiles. The second is HasVendorDriverFiles, which is checked against the bytes
 * EmbeddedAssets actually returns.
 */
#include "nfapi/driver_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "nfapi/assets.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi {
namespace {

struct GuardCase {
  const char* name;
  bool vendorFiles;
  const char* variable;  // nullptr: not set
  bool allowed;
};

class MayChangeHostDriverTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(MayChangeHostDriverTest, OnlyWithTheVendorsFilesOrTheTestVariable) {
  const GuardCase& c = GetParam();
  std::map<std::string, std::string> environment;
  if (c.variable != nullptr) environment["TALVEX_TEST_STANDIN_DRIVER"] = c.variable;
  Host host;
  // An absent name reads as an empty string, so a variable set to empty is refused just like an
  // unset one.
  host.environment = [&environment](std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found == environment.end() ? std::string() : found->second;
  };
  const contracts::Status status = MayChangeHostDriver(host, c.vendorFiles);
  if (c.allowed) {
    EXPECT_TRUE(status.ok()) << status.error().message();
    return;
  }
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "此版本未内置数据面驱动文件，无法接管流量（请用含驱动文件的版本）");
  EXPECT_EQ(status.error().code(), kCodeNoVendorDriverFiles);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, MayChangeHostDriverTest,
    ::testing::Values(GuardCase{"VendorFiles", true, nullptr, true},
                      GuardCase{"VendorFilesWithTheVariable", true, "1", true},
                      GuardCase{"StandinWithoutTheVariable", false, nullptr, false},
                      GuardCase{"StandinWithTheVariableEmpty", false, "", false},
                      GuardCase{"StandinWithTheVariable", false, "1", true}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// Searches an asset's bytes for the text anywhere inside it. Used to spot the placeholder markers.
bool contains(const AssetBytes& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The flag is the build's record of what it embeds: our placeholders (text files, and the stand-in
// DLL with its test-only exports) and the vendor's files never both pass for the vendor's.
TEST(HasVendorDriverFiles, AgreesWithTheFilesTheBuildEmbeds) {
  // Every driver file the build may embed: an x86 and an x64 file for each of the three driver
  // builds.
  constexpr std::array<std::string_view, 6> kDrivers = {"pexlan_win7_x86.sys",  "pexlan_win7_x64.sys",
                                                        "pexlan_win10_x86.sys", "pexlan_win10_x64.sys",
                                                        "pexlan_tdi_x86.sys",   "pexlan_tdi_x64.sys"};
  const AssetSource embedded = EmbeddedAssets();
  bool allVendor = true;
  for (std::string_view name : kDrivers) {
    const contracts::Result<AssetBytes> bytes = embedded(name);
    // A file counts as the vendor's only if it is embedded and lacks the placeholder marker. One
    // missing or placeholder file makes allVendor false.
    allVendor = allVendor && bytes.ok() && !contains(*bytes, "TALVEX placeholder driver file");
  }
  const contracts::Result<AssetBytes> dll = embedded("nfapi_x86.dll");
  // The DLL counts only if it lacks the "standin_reset" export name.
  allVendor = allVendor && dll.ok() && !contains(*dll, "standin_reset");
  // The flag must agree with the scan either way: true only when all seven files pass.
  EXPECT_EQ(HasVendorDriverFiles(), allVendor);
}

}  // namespace
}  // namespace talvex::nfapi
