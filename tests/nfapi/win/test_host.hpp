// A Host for the Windows tests: its folders live in a temporary folder of the test's own, its
// system facts and environment are what the test says, and it counts service resets and waits
// instead of doing them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "nfapi/assets.hpp"
#include "nfapi/host.hpp"
#include "support/temp_folder.hpp"

namespace talvex::nfapi {

struct TestHost {
  test::TempFolder root{"nfapi"};
  // ProgramData and SystemRoot point into `root`; SystemRoot\System32\drivers exists. The variable
  // that lets a build without the vendor's files deploy (kStandinDriverVariable) is copied from the
  // process, where the test command sets it.
  std::map<std::string, std::string> environment;
  bool elevated = true;
  bool wow64 = false;
  contracts::Result<OsVersion> version = OsVersion{10, 0};
  int resets = 0;
  std::vector<std::chrono::milliseconds> waits;

  TestHost();
  // Reads the fields above at every call, so a test may change them after making the Host.
  Host host();
  std::filesystem::path driversDir() const;
  std::filesystem::path runtimeDir() const;
};

// The embedded file `name`; a missing one fails the test and reads as empty.
AssetBytes embedded(std::string_view name);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace talvex::nfapi
