// Writing the WinDivert files out of the executable's resources.
#include "vmgw/win/windivert_assets.hpp"

#include <optional>
#include <utility>

#include "contracts/format.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/win/private_folder.hpp"
#include "platform/win/resource.hpp"
#include "vmgw/detail/windivert_files.hpp"
#include "vmgw/errors.hpp"
#include "vmgw/win/windivert_api.hpp"

namespace talvex::vmgw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The resource name the build gives a file: "VMGW_" and the file name in capitals with every
// character that is not a letter or digit as "_" (src/vmgw/CMakeLists.txt).
std::string resourceNameOf(std::string_view fileName) {
  // For example "ab.c-1" becomes "VMGW_AB_C_1": the letters are upper-cased, and '.' and '-' each
  // become '_'.
  std::string name = "VMGW_";
  for (const char c : fileName) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Only ASCII letters are shifted to capitals; any byte outside ASCII is neither digit nor
    // letter and becomes '_'.
    name += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c) : '_';
  }
  return name;
}

// A view over the same bytes, valid only while `bytes` lives.
std::string_view textOf(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The file at `path`, held, when it holds exactly `bytes`.
std::optional<platform::win::LockedFile> heldIfSame(const std::string& path, const Bytes& bytes) {
  // A file that cannot be opened locked, cannot be read or differs from `bytes` gives nullopt.
  contracts::Result<platform::win::LockedFile> held = platform::win::OpenLocked(path);
  if (!held) {
    return std::nullopt;
  }
  const contracts::Result<Bytes> content = held->ReadAll();
  if (!content || !detail::assetUpToDate(*content, bytes)) {
    return std::nullopt;
  }
  return std::move(*held);
}

contracts::Result<platform::win::LockedFile> keepOrReplace(const std::string& path, const Bytes& bytes) {
  if (std::optional<platform::win::LockedFile> kept = heldIfSame(path, bytes)) {
    return std::move(*kept);
  }
  // Through a temporary file and one move, so that no half-written file is ever left or loaded.
  if (contracts::Status written = platform::WriteFileAtomic(path, textOf(bytes), platform::Access::kDefault);
      !written) {
    return written.error();
  }
  // Reopened locked and reread after the write, so a change between the move and the lock is
  // caught; a difference fails instead of keeping unchecked bytes.
  contracts::Result<platform::win::LockedFile> held = platform::win::OpenLocked(path);
  if (!held) {
    return held.error();
  }
  const contracts::Result<Bytes> content = held->ReadAll();
  if (!content) {
    return content.error();
  }
  if (!detail::assetUpToDate(*content, bytes)) {
    return contracts::Error(std::string(kAssetChangedAfterWrite));
  }
  return held;
}

contracts::Result<ExtractedAssets> extractAssets(const detail::AssetFolder& folder,
                                                 const WinDivertAssetSource& assets) {
  // A machine-wide folder is created as a private directory, and a per-user one with plain
  // directories.
  const contracts::Status made = folder.machineWide ? platform::win::CreatePrivateDirectory(folder.path)
                                                    : platform::CreateDirectories(folder.path);
  if (!made) {
    return contracts::Errorf(kCreateAssetFolderFailedFormat, made.error());
  }
  ExtractedAssets extracted;
  // The DLL is the first name in kWinDivertFileNames.
  extracted.dllPath = platform::JoinPath(folder.path, detail::kWinDivertFileNames[0]);
  // Files are handled in list order; on any failure the return drops `extracted` together with the
  // files held so far.
  for (const std::string_view name : detail::kWinDivertFileNames) {
    const contracts::Result<Bytes> bytes = assets(name);
    if (!bytes) {
      return contracts::Errorf(kReadAssetFailedFormat, name, bytes.error());
    }
    contracts::Result<platform::win::LockedFile> held = keepOrReplace(platform::JoinPath(folder.path, name), *bytes);
    if (!held) {
      return contracts::Errorf(kWriteAssetFailedFormat, name, held.error());
    }
    extracted.held.push_back(std::move(*held));
  }
  return extracted;
}

}  // namespace

WinDivertAssetSource EmbeddedWinDivertAssets() {
  // Each call reads the named file's resource again.
  return [](std::string_view name) { return platform::win::ReadResource(resourceNameOf(name)); };
}

contracts::Result<ExtractedAssets> EnsureAssets(const WinDivertAssetSource& assets) {
  // The candidate folders come from ProgramData, LOCALAPPDATA and the temporary folder, in the
  // order assetCandidateFolders gives.
  const std::vector<detail::AssetFolder> folders = detail::assetCandidateFolders(
      platform::EnvironmentVariable("ProgramData"), platform::EnvironmentVariable("LOCALAPPDATA"), temporaryFolder());
  std::optional<contracts::Error> last;
  for (const detail::AssetFolder& folder : folders) {
    // The first folder where every file is in place wins; a failure moves on to the next folder,
    // keeping only the latest error.
    contracts::Result<ExtractedAssets> extracted = extractAssets(folder, assets);
    if (extracted) {
      return extracted;
    }
    last = extracted.error();
  }
  return *last;  // the temporary folder is always a candidate
}

}  // namespace talvex::vmgw
