// The driver files as resources of the running executable (RCDATA, named by file name).
#include "nfapi/assets.hpp"

#include <string>

#include "nfapi/errors.hpp"
#include "platform/errors.hpp"
#include "platform/win/resource.hpp"

namespace talvex::nfapi {

namespace {

// The resource name the build gives a file: "EMBED_" and the file name with every character that
// is not a letter or digit as "_", in capitals, with a "_" before a leading digit.
std::string resourceNameOf(std::string_view fileName) {
  std::string name = "EMBED_";
  if (!fileName.empty() && fileName.front() >= '0' && fileName.front() <= '9') {
    name += '_';
  }
  for (const char c : fileName) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c) : '_';
  }
  return name;
}

}  // namespace

AssetSource EmbeddedAssets() {
  return [](std::string_view name) -> contracts::Result<AssetBytes> {
    contracts::Result<AssetBytes> bytes = platform::win::ReadResource(resourceNameOf(name));
    if (!bytes && bytes.error().has(platform::kResourceNotFound)) {
      return contracts::Error(bytes.error().message(), kCodeNotFound);
    }
    return bytes;
  };
}

}  // namespace talvex::nfapi
