// Where the WinDivert files are written out and when a file already there may stay: the portable
// half of EnsureAssets (win/windivert_assets.cpp does the file work).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::vmgw::detail {

// The three files, in the order they are written out; the DLL first.
inline constexpr std::array<std::string_view, 3> kWinDivertFileNames = {"WinDivert.dll", "WinDivert32.sys",
                                                                        "WinDivert64.sys"};

struct AssetFolder {
  std::string path;
  // Only the ProgramData folder is shared by every user of the machine: it alone needs an access
  // list that keeps them out, since the files are loaded by an elevated process.
  bool machineWide = false;
};

// In order: <programData>\TALVEX\windivert and <localAppData>\TALVEX\windivert, each only when its
// variable is set (not empty), and always last <temp>\TALVEX-windivert.
std::vector<AssetFolder> assetCandidateFolders(std::string_view programData, std::string_view localAppData,
                                               std::string_view temp);

// A file found in the folder is kept only when it holds exactly the embedded bytes: a file of the
// same size planted by someone else would otherwise run with administrator rights.
bool assetUpToDate(std::span<const std::uint8_t> existing, std::span<const std::uint8_t> embedded);

}  // namespace talvex::vmgw::detail
