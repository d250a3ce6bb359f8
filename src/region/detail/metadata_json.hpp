// Reading Metadata from its JSON text.
#pragma once

#include <optional>
#include <string_view>

#include "region/metadata.hpp"

namespace talvex::region::detail {

// The metadata, or nullopt when the text is not a JSON object or a known key has a value of the
// wrong type (a fraction or text where a whole number belongs). Keys that are absent or null keep
// their zero value, and unknown keys are ignored.
std::optional<Metadata> parseMetadata(std::string_view json);

}  // namespace talvex::region::detail
