// The site labels under which tasks report a failure to the crash reporter: each task passes its
// own, so a crash entry names the task that failed.
#pragma once

#include <string_view>

namespace talvex::crash {

// Control engine.
inline constexpr std::string_view kSiteEngineScan = "engine.scan";    // one scan of the loop (the loop goes on)
inline constexpr std::string_view kSiteEngineProbe = "engine.probe";  // gateway readiness probe of a VM refresh

// Relay.
inline constexpr std::string_view kSiteDpAcceptLoop = "dp.acceptLoop";
inline constexpr std::string_view kSiteDpTrafficLoop = "dp.trafficLoop";  // once-a-second traffic report
inline constexpr std::string_view kSiteDpRelay = "dp.relay";              // one relayed connection
inline constexpr std::string_view kSiteDpCopy = "dp.copy";                // each copy direction of it

// VM gateway.
inline constexpr std::string_view kSiteVmgwFwdSwitch = "vmgw.fwdSwitch";    // IPv4 forwarding on the host-only adapter
inline constexpr std::string_view kSiteVmgwDivertLoop = "vmgw.divertLoop";  // receive loop of a diversion handle
inline constexpr std::string_view kSiteVmgwOnPacket = "vmgw.onPacket";      // one diverted packet (the loop goes on)
inline constexpr std::string_view kSiteVmgwDropLoop = "vmgw.dropLoop";
inline constexpr std::string_view kSiteVmgwPruneLoop = "vmgw.pruneLoop";    // NAT pruning
inline constexpr std::string_view kSiteVmgwAcceptLoop = "vmgw.acceptLoop";
inline constexpr std::string_view kSiteVmgwServeConn = "vmgw.serveConn";    // one guest connection
inline constexpr std::string_view kSiteVmgwCopyUp = "vmgw.copyUp";          // guest to node
inline constexpr std::string_view kSiteVmgwCopyDown = "vmgw.copyDown";      // node to guest
inline constexpr std::string_view kSiteVmgwDnsLoop = "vmgw.dnsLoop";
inline constexpr std::string_view kSiteVmgwAnswerDNS = "vmgw.answerDNS";    // one DNS query
inline constexpr std::string_view kSiteVmgwDiagLoop = "vmgw.diagLoop";      // ten-second diagnostic line

// Node testing and the window program.
inline constexpr std::string_view kSiteProbeTestBatch = "probe.testBatch";  // one node test of a batch
inline constexpr std::string_view kSiteUiTestBatch = "ui.testBatch";        // a test job of the application state
inline constexpr std::string_view kSiteUiRtScan = "ui.rtScan";              // extra engine scan after a mode change
inline constexpr std::string_view kSiteUiDpStart = "ui.dpStart";            // relay runtime start in the background
inline constexpr std::string_view kSiteUiTick = "ui.tick";                  // one page refresh of the tick
inline constexpr std::string_view kSiteUiAboutCheck = "ui.aboutCheck";      // about page's update check
inline constexpr std::string_view kSiteUiVmScan = "ui.vmScan";              // settings page's VM scan
inline constexpr std::string_view kSiteUiConfigureVMs = "ui.configureVMs";  // one-click VM configuration
inline constexpr std::string_view kSiteUiRepair = "ui.repair";              // settings page's network repair
// Anything else failing on the window thread, reported by the entry point, which then ends the program.
inline constexpr std::string_view kSiteMainUi = "main.ui";

// Not a task: a hard fault or std::terminate on a thread that is outside every guarded task (a
// fault inside one carries that task's label).
inline constexpr std::string_view kSiteUnguarded = "unguarded";

inline constexpr std::string_view kAllSites[] = {
    kSiteEngineScan,     kSiteEngineProbe,    kSiteDpAcceptLoop,  kSiteDpTrafficLoop,   kSiteDpRelay,
    kSiteDpCopy,         kSiteVmgwFwdSwitch,  kSiteVmgwDivertLoop, kSiteVmgwOnPacket,   kSiteVmgwDropLoop,
    kSiteVmgwPruneLoop,  kSiteVmgwAcceptLoop, kSiteVmgwServeConn, kSiteVmgwCopyUp,      kSiteVmgwCopyDown,
    kSiteVmgwDnsLoop,    kSiteVmgwAnswerDNS,  kSiteVmgwDiagLoop,  kSiteProbeTestBatch,  kSiteUiTestBatch,
    kSiteUiRtScan,       kSiteUiDpStart,      kSiteUiTick,        kSiteUiAboutCheck,    kSiteUiVmScan,
    kSiteUiConfigureVMs, kSiteUiRepair,       kSiteMainUi,        kSiteUnguarded,
};

}  // namespace talvex::crash
