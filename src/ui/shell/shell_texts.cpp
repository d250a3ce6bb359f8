/*
 * Builds the shell's assembled texts: the exit question, worded with a count only when processes
 * are proxied, and the site and shop addresses from the build's host settings.
 */
#include "ui/shell/shell_texts.hpp"

#include "contracts/format.hpp"

// TALVEX_SITE_HOST and TALVEX_SHOP_HOST: the build's settings (src/updater/CMakeLists.txt).

namespace talvex::ui {

std::string exitConfirmText(int processes) {
  // A count of zero or less gives the plain question; 3 gives the process format filled with 3.
  if (processes <= 0) return std::string(kExitConfirmText);
  return contracts::Format(kExitConfirmProcessesFormat, processes);
}

std::string siteAddress() { return std::string("http://") + TALVEX_SITE_HOST + "/"; }

std::string shopAddress() { return std::string("http://") + TALVEX_SHOP_HOST + "/pay.html"; }

}  // namespace talvex::ui
