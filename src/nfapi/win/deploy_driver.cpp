// Driver deployment: pick the build, then replace netfilter2.sys only when its content differs.
#include "nfapi/deploy_driver.hpp"

#include <chrono>
#include <string>
#include <string_view>

#include "contracts/format.hpp"
#include "nfapi/driver_files.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/errors.hpp"
#include "nfapi/select_driver.hpp"
#include "nfapi/win/nfapi_api.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"

namespace talvex::nfapi {

namespace {

// Time for the service manager to let go of the old file after the reset.
constexpr std::chrono::milliseconds kAfterResetWait{300};

// A view, not a copy: it is valid only while `text` lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// If either hash fails, the contents count as different and the file is rewritten.
bool sameContent(const std::string& existing, std::span<const std::uint8_t> driver) {
  const contracts::Result<win::Digest> a = win::sha256(bytesOf(existing));
  const contracts::Result<win::Digest> b = win::sha256(driver);
  return a && b && *a == *b;
}

contracts::Result<std::string> deployDriverInto(const Host& host, const std::string& dir,
                                                std::span<const std::uint8_t> driver, std::string_view label) {
  const std::string target = dir + "\\" + std::string(kDriverFileName);
  const contracts::Result<std::string> existing = platform::ReadFile(target);
  // Same content: no reset and no write, so a running service keeps its file.
  if (existing && sameContent(*existing, driver)) {
    return dir;
  }
  // Any read error other than file-not-found stops the deployment. Not-found goes on without a
  // reset, since no old file is held.
  if (!existing && !existing.error().has(platform::kFileNotFound)) {
    return contracts::Errorf(kCheckDriverFormat, existing.error());
  }
  if (existing) {
    // The running service holds the old file: stop and delete it before the file is replaced.
    host.resetService();
    host.sleep(kAfterResetWait);
  }
  // The driver is written beside the target first, so a failed write leaves the existing target as
  // it was.
  const std::string temporary = target + ".talvex.tmp";
  if (contracts::Status written = platform::WriteFile(temporary, textOf(driver)); !written) {
    (void)platform::RemoveFile(temporary);
    // The temporary file is removed on failure; the result of the removal is ignored.
    return contracts::Errorf(kDeployDriverFormat, kDriverFileName, label, written.error());
  }
  if (contracts::Status moved = platform::MoveFileOnto(temporary, target); !moved) {
    (void)platform::RemoveFile(temporary);
    return contracts::Errorf(kEnableDriverFormat, kDriverFileName, label, moved.error());
  }
  return dir;
}

// The forced name is looked up as given, skipping version selection, and is reported with
// kLabelForced.
contracts::Result<std::string> deployForced(const Host& host, const AssetSource& assets, const std::string& name) {
  const contracts::Result<AssetBytes> driver = assets(name);
  if (!driver) {
    return contracts::Errorf(kForcedDriverFormat, name, driver.error());
  }
  return DeployDriverFile(host, *driver, kLabelForced);
}

}  // namespace

contracts::Result<std::string> DeployDriverFile(const Host& host, std::span<const std::uint8_t> driver,
                                                std::string_view label) {
  // The host check is repeated here because DeployDriverFile is also called on its own.
  if (contracts::Status allowed = MayChangeHostDriver(host); !allowed) {
    return allowed.error();
  }
  const contracts::Result<std::string> dir = NativeDriversDir(host);
  if (!dir) {
    return dir;
  }
  return deployDriverInto(host, *dir, driver, label);
}

contracts::Result<std::string> DeployDriver(const Host& host, const AssetSource& assets, bool kernelIs64) {
  // Before anything else: a placeholder must not take the place of another program's driver.
  if (contracts::Status allowed = MayChangeHostDriver(host); !allowed) {
    return allowed.error();
  }
  if (!host.isElevated()) {
    return contracts::Error(std::string(kNeedsElevation), kCodeNotElevated);
  }
  // A non-empty TALVEX_FORCE_DRIVER overrides selection, even on versions SelectDriver would
  // reject.
  if (const std::string forced = host.environment("TALVEX_FORCE_DRIVER"); !forced.empty()) {
    return deployForced(host, assets, forced);
  }
  const contracts::Result<OsVersion> version = host.osVersion();
  if (!version) {
    return contracts::Errorf(kOsVersionFormat, version.error());
  }
  // Example: 10.0 is not 6.1 and is not below 6.2, so the WFP10 build is chosen. 6.0 fails with
  // the unsupported-system error.
  const contracts::Result<DriverChoice> choice = SelectDriver(version->major, version->minor, kernelIs64);
  if (!choice) {
    return choice.error();
  }
  // Unlike the forced path, the asset is read through ReadAsset, and its error is returned as it
  // is.
  const contracts::Result<AssetBytes> driver = ReadAsset(assets, choice->fileName);
  if (!driver) {
    return driver.error();
  }
  return DeployDriverFile(host, *driver, choice->label);
}

}  // namespace talvex::nfapi
