// The application state's options as the Windows program runs with them. Windows builds only: the
// definitions live in win/production_options.cpp.
#pragma once

#include "nfapi/host.hpp"
#include "ui/state/app_state.hpp"

namespace talvex::ui {

// The host the relay's driver is deployed on: the Windows layer's elevation, the process's own
// WOW64 state and the kernel's version. isWow64 means "a 32-bit program on a 64-bit kernel", the
// question behind the Sysnative folder: the 64-bit build answers false, so its driver goes to
// System32\drivers, the only one of the two it can see.
nfapi::Host ProductionDriverHost();

// The store logging to the application log and migrating the legacy database, the driver brought
// up with the embedded files on ProductionDriverHost, the built-in node test targets, the VM scan,
// the engine's own process capture and the Windows layer's program path and Run value.
AppStateOptions ProductionAppStateOptions();

}  // namespace talvex::ui
