// The files the program carries for the driver (the API DLL and the driver builds), by name.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"

namespace talvex::nfapi {

using AssetBytes = std::vector<std::uint8_t>;
// The bytes of the file `name`; a missing file fails with code kCodeNotFound.
using AssetSource = std::function<contracts::Result<AssetBytes>(std::string_view name)>;

// The files embedded in the running executable as resources, under their file names. On systems
// other than Windows nothing is embedded.
AssetSource EmbeddedAssets();

// The file `name` from `source`; a failure reads "内置资产缺失 embed/<name>：<cause>".
contracts::Result<AssetBytes> ReadAsset(const AssetSource& source, std::string_view name);

}  // namespace talvex::nfapi
