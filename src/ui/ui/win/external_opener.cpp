/*
 * Windows openWithSystem: hands the address to winapi::OpenURL and returns its status unchanged.
 */
#include "ui/ui/detail/external_opener.hpp"

#include "winapi/open_url.hpp"

namespace talvex::ui::detail {

contracts::Status openWithSystem(std::string_view address) { return winapi::OpenURL(address); }

}  // namespace talvex::ui::detail
