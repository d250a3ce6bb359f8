// decodeState and decodeSettings: the stored state from the state file's JSON.
#pragma once

#include <string_view>

#include "contracts/models.hpp"
#include "contracts/result.hpp"
#include "store/detail/persisted_state.hpp"

namespace talvex::store::detail {

// Reads the JSON into a zero-valued PersistedState, the way the file has always been read:
// - keys match fields without regard to letter case; keys that name no field are ignored; when a
//   field's key occurs twice the later one wins;
// - a missing key, or null for a field that cannot be absent, leaves the field at its zero value
//   (not at the profile default); a top-level null gives the zero state;
// - a value of the wrong JSON type, an integer outside the 32-bit range, a number with a fraction or
//   exponent, or a date or time that does not read fails the whole file;
// - invalid UTF-8 and lone surrogate escapes read as U+FFFD;
// - a syntax error anywhere is reported before a date or time that does not read, and that before
//   the first value of the wrong type.
// No normalisation happens here. The caller skips a byte-order mark first.
contracts::Result<PersistedState> decodeState(std::string_view json);

// The settings object alone, with the same rules (the legacy profile is stored in this form).
contracts::Result<contracts::ProfileSettings> decodeSettings(std::string_view json);

}  // namespace talvex::store::detail
