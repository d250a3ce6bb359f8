// The driver's Windows service "netfilter2": reset it and ask whether it runs.
#pragma once

namespace talvex::nfapi {

// Stops "netfilter2" when it is not stopped (waiting up to 3 s, polling every 100 ms), then deletes
// it. Every failure is ignored: a service that is missing or cannot be opened is left as it is.
void ResetService();

// True when "netfilter2" exists and is running; any failure gives false.
bool ServiceRunning();

}  // namespace talvex::nfapi
