// The application state's options in the Windows program.
#include "ui/state/production_options.hpp"


#include "nfapi/assets.hpp"
#include "nfapi/ensure_driver.hpp"
#include "probe/probe_settings.hpp"
#include "store/migrate.hpp"
#include "vm/discovery.hpp"
#include "winapi/autostart.hpp"
#include "winapi/os_info.hpp"

namespace talvex::ui {

namespace {

contracts::Result<nfapi::OsVersion> kernelVersion() {
  contracts::Result<winapi::OsVersionInfoEx> version = winapi::GetVersion();
  if (!version) return version.error();
  return nfapi::OsVersion{version->MajorVersion, version->MinorVersion};
}

}  // namespace

nfapi::Host ProductionDriverHost() {
  // ProcessIsWow64, not KernelIs64: the latter is true in the 64-bit build and would send the
  // driver to Sysnative\drivers, which a 64-bit process cannot see.
  return nfapi::SystemHost(&winapi::IsElevated, &winapi::ProcessIsWow64, &kernelVersion);
}

AppStateOptions ProductionAppStateOptions() {
  AppStateOptions options;
  options.storeOptions.log = &store::LogToApplicationLog;
  options.storeOptions.migrateLegacy = &store::MigrateLegacy;
  const nfapi::Host host = ProductionDriverHost();
  options.driverOpener = [host](const nfapi::HandlerTable* table) {
    return nfapi::EnsureDriver(table, host, nfapi::EmbeddedAssets());
  };
  options.probeSettings = probe::DefaultProbeSettings();
  options.vmScan = [] { return vm::Scan(); };
  options.self.executable = &winapi::SelfExecutable;
  options.self.setAutoStart = &winapi::SetAutoStart;
  return options;
}

}  // namespace talvex::ui
