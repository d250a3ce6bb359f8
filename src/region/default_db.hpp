// Default: the embedded region database, loaded once for the life of the process.
#pragma once

#include "region/db.hpp"

namespace talvex::region {

// Loads the embedded database on first use; concurrent first callers wait for the one load. Null
// when the embedded bytes do not load: there is then no database, and loading is not tried again.
const DB* Default();

}  // namespace talvex::region
