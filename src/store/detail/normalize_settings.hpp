// normalizeSettings: the profile in the form the store keeps and writes.
#pragma once

#include "contracts/models.hpp"

namespace talvex::store::detail {

// - WindowsPerNode clamped to 1..10;
// - CustomProcessNames in process-name normal form; names with nothing before ".exe" and later
//   duplicates (ignoring case) dropped, the first spelling kept;
// - VMRules with a blank VM ID or a VM ID (trimmed, ignoring case) already seen dropped, the rest
//   with VM ID and node ID trimmed;
// - a blank VMSubnet becomes "192.168.80" (any other value stays, untrimmed);
// - VMExcludedIDs trimmed, blanks and later duplicates (ignoring case) dropped.
// Everything else, the mode and the binding process names included, stays as it is.
contracts::ProfileSettings normalizeSettings(contracts::ProfileSettings settings);

}  // namespace talvex::store::detail
