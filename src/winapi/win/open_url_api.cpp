// Links opened with the shell's "open" verb.
#include "winapi/open_url.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "contracts/format.hpp"
#include "platform/win/wide_text.hpp"
#include "winapi/errors.hpp"

namespace talvex::winapi {

contracts::Status OpenURL(std::string_view link) {
  if (link.empty()) return contracts::Error(std::string(kEmptyLink));
  // ShellExecuteW function (shellapi.h): no parameters, no folder, SW_SHOWNORMAL. The result is
  // not a real instance handle but a number, above 32 on success.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", platform::win::wide(link).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<std::intptr_t>(result);
  if (code <= 32) return contracts::Errorf(kOpenLinkFailedFormat, static_cast<std::int64_t>(code));
  return {};
}

}  // namespace talvex::winapi
