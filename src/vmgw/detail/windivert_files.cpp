/*
 * Builds the ordered list of folders where the WinDivert files may be written, and decides whether
 * a file already there may stay by comparing it byte for byte with the embedded copy.
 */
#include "vmgw/detail/windivert_files.hpp"

#include <algorithm>

#include "platform/files.hpp"

namespace talvex::vmgw::detail {

std::vector<AssetFolder> assetCandidateFolders(std::string_view programData, std::string_view localAppData,
                                               std::string_view temp) {
  std::vector<AssetFolder> folders;
  if (!programData.empty()) {
    folders.push_back({platform::JoinPath(platform::JoinPath(programData, "TALVEX"), "windivert"), true});
  }
  if (!localAppData.empty()) {
    folders.push_back({platform::JoinPath(platform::JoinPath(localAppData, "TALVEX"), "windivert"), false});
  }
  // The temp folder is added with no emptiness check, so the list always has at least one entry.
  folders.push_back({platform::JoinPath(temp, "TALVEX-windivert"), false});
  return folders;
}

bool assetUpToDate(std::span<const std::uint8_t> existing, std::span<const std::uint8_t> embedded) {
  // The four-iterator form also compares lengths, so a file that is one byte shorter or longer
  // than the embedded copy is not up to date.
  return std::equal(existing.begin(), existing.end(), embedded.begin(), embedded.end());
}

}  // namespace talvex::vmgw::detail
