// The shared temporary-folder helpers, under the names the applog tests use.
#pragma once

#include "support/temp_folder.hpp"

namespace talvex::applog::testing {

using test::Exists;
using test::PathOf;
using test::ReadFile;
using test::TempFolder;
using test::Utf8Of;
using test::WriteFile;

}  // namespace talvex::applog::testing
