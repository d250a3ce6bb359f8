// The stand-in driver DLL's test-only exports, beside the nf_ functions the binding uses.
//
// The stand-in keeps what a driver keeps (the registration, the attached handler table, the rules)
// and lets a test play the network: announce an outgoing TCP connect of a process, which the
// stand-in matches against its rules and, when a rule asks for it, hands to the table's
// connect-request entry on a thread of its own, as a driver does; then announce the close. Every
// nf_ call's status and Win32 error can be scripted (see script.hpp) through the file that the
// environment variable TALVEX_NFAPI_STANDIN_SCRIPT names.
#pragma once

#include <cstdint>

#include "nfapi/driver_records.hpp"

namespace talvex::nfapi::standin {

inline constexpr const char* kScriptVariable = "TALVEX_NFAPI_STANDIN_SCRIPT";

// What became of an announced connect.
enum Verdict : std::int32_t {
  kVerdictNotAttached = -1,  // no table attached, nothing was filtered
  kVerdictNotIndicated = 0,  // no rule asked for the connect; it went out untouched
  kVerdictAllowed = 1,       // the handler let it go to its destination
  kVerdictBlocked = 2,       // the handler refused it
  kVerdictRedirected = 3,    // the handler rewrote its remote address
};

// Forgets registration, table, rules, endpoints and call counts.
using ResetProc = void(TALVEX_NF_CDECL*)();
// How often `function` was called since the last reset.
using CallCountProc = std::int32_t(TALVEX_NF_CDECL*)(const char* function);
// The last narrow text `function` was given (the drivers folder for nf_registerDriverEx, else the
// service name), copied into `buffer`; returns its length, or -1 when it was never called.
using LastTextProc = std::int32_t(TALVEX_NF_CDECL*)(const char* function, char* buffer, std::int32_t size);
using RuleCountProc = std::int32_t(TALVEX_NF_CDECL*)();
// Announces a connect of process `processId` whose image is `imagePath`; `remoteOut` receives the
// remote address the connect goes to and `endpointOut` its endpoint ID. Returns a Verdict.
using AnnounceConnectProc = std::int32_t(TALVEX_NF_CDECL*)(std::uint32_t processId, const char16_t* imagePath,
                                                           const SocketAddress* local, const SocketAddress* remote,
                                                           SocketAddress* remoteOut, std::uint64_t* endpointOut);
// Announces the close of an indicated connect to the table's close entry, on a thread of the
// stand-in. Returns 0, or -1 for an endpoint it does not know.
using AnnounceCloseProc = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId);

}  // namespace talvex::nfapi::standin
