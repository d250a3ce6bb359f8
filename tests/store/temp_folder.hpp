// The shared temporary-folder helpers, under the names the store tests use.
#pragma once

#include "support/temp_folder.hpp"

namespace talvex::store::testing {

using test::Exists;
using test::PathOf;
using test::ReadFile;
using test::TempFolder;
using test::Utf8Of;
using test::WriteFile;

}  // namespace talvex::store::testing
