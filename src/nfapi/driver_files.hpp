// Whether this build carries the vendor's driver files, and what a build without them may do to
// the host's packet-filter service and driver file.
#pragma once

#include <string_view>

#include "contracts/result.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

// Set (to anything) only by the test command: lets a build without the vendor's files deploy its
// placeholders and the stand-in, which under Wine replace nothing of anyone else's.
inline constexpr std::string_view kStandinDriverVariable = "TALVEX_TEST_STANDIN_DRIVER";

// True when every driver build and the API DLL embedded are the vendor's, as the build's
// configuration found them in src/nfapi/embed/; false outside Windows.
bool HasVendorDriverFiles();

// Whether the program may stop, delete or replace the "netfilter2" service and its driver file:
// always with the vendor's files; without them only when `host` sets kStandinDriverVariable, since
// that service may belong to another program on the machine that uses the same driver. Otherwise
// fails with kNoVendorDriverFiles (code kCodeNoVendorDriverFiles). `vendorFiles` is
// HasVendorDriverFiles() but for tests.
contracts::Status MayChangeHostDriver(const Host& host, bool vendorFiles = HasVendorDriverFiles());

}  // namespace talvex::nfapi
