// encodeState: the state file's bytes for a stored state.
#pragma once

#include <string>

#include "store/detail/persisted_state.hpp"

namespace talvex::store::detail {

// The indented JSON of the state file: keys in the file's fixed order, no byte-order mark and no
// line break after the closing brace.
std::string encodeState(const PersistedState& state);

}  // namespace talvex::store::detail
