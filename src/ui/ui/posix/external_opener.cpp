#include "ui/ui/detail/external_opener.hpp"

#include <string>

namespace talvex::ui::detail {

// The window program runs on Windows only; elsewhere nothing is ever started.
contracts::Status openWithSystem(std::string_view) {
  return contracts::Error(std::string("no shell to open links on this system"));
}

}  // namespace talvex::ui::detail
