// The portable half of system error reporting.
#include "platform/system_error.hpp"

#include "contracts/format.hpp"

namespace talvex::platform {

contracts::Error PathError(std::string_view operation, std::string_view path, std::uint32_t systemCode,
                           int errorCode) {
  return contracts::Error(contracts::Format("%s %s: %s", operation, path, SystemErrorText(systemCode)), errorCode);
}

}  // namespace talvex::platform
