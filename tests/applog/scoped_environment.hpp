// The shared environment helper, under the name the applog and crash tests use.
#pragma once

#include "support/scoped_environment.hpp"

namespace talvex::applog::testing {
using test::ScopedEnvironment;
}  // namespace talvex::applog::testing
