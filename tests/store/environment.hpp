// The shared environment helper, under the name the store tests use.
#pragma once

#include "support/scoped_environment.hpp"

namespace talvex::store::testing {
using test::ScopedEnvironment;
}  // namespace talvex::store::testing
