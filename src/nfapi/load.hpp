// Loading the packet-filter driver's API DLL from the program's embedded copy.
#pragma once

#include <memory>

#include "contracts/result.hpp"
#include "nfapi/api.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

// Writes the embedded "nfapi_x86.dll" into the runtime folder (see RuntimeDir), unless an identical
// copy is there, and binds its exports. The runtime folder is private to Administrators and
// SYSTEM, and the file stays open against writers from the moment its content is checked until
// the DLL is loaded, so the DLL loaded is the one checked. When the file cannot be written (another
// running copy holds it) the DLL goes to "nfapi_x86.dll-<process ID>" beside it.
//
// Fails without administrator rights, without the embedded file, without a runtime folder, when
// the file cannot be written, and with "nfapi.dll 缺少导出 %s：%w" naming the first missing export
// (nf_init when the DLL does not load at all).
contracts::Result<std::unique_ptr<API>> Load(const Host& host, const AssetSource& assets);

}  // namespace talvex::nfapi
