// System error texts from the C library.
#include "platform/system_error.hpp"

#include <cstring>
#include <type_traits>

#include "contracts/format.hpp"

namespace talvex::platform {

std::string SystemErrorText(std::uint32_t code) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer; the XSI one fills it.
  auto pick = [&buffer](auto result) -> const char* {
    if constexpr (std::is_same_v<decltype(result), char*>) {
      return result;
    } else {
      return result == 0 ? buffer : nullptr;
    }
  };
  const char* text = pick(strerror_r(static_cast<int>(code), buffer, sizeof buffer));
  if (text == nullptr || *text == '\0') {
    return contracts::Format("errno %d", code);
  }
  return text;
}

}  // namespace talvex::platform
