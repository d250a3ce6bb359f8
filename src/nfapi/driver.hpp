// The packet-filter driver as its users see it: register the service, attach a handler table, set
// and clear rules, detach, unregister.
//
// The relay and the driver self-check hold a Driver, never the DLL binding itself, so both can be
// tested on any system against a test double that calls the table's entries the way the driver
// does. The Windows binding (API, made by Load and EnsureDriver) drives the vendor's DLL.
//
// How the driver uses a HandlerTable (see driver_records.hpp):
//   - It keeps the pointer given to Init and calls the entries on its own threads, concurrently,
//     until the process ends; the table and the entries must live that long.
//   - Only connect requests and closes of TCP connections that a rule with the flag
//     kFilterIndicateConnectRequests matches reach the table: slot `tcpConnectRequest` with the
//     endpoint ID and a ConnectionRecord that the handler may change (write kConnectionBlock into
//     its filtering flag to refuse the connect, or rewrite its remote address to send it elsewhere),
//     and later slot `tcpClosed` with the same endpoint ID.
//   - Start from NoopHandlers() and put entries made by NewEventCallback1 into those two slots.
//
// A Driver is used by one owner at a time; its calls are not synchronised with each other.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "contracts/result.hpp"
#include "nfapi/driver_records.hpp"

namespace talvex::nfapi {

class Driver {
 public:
  virtual ~Driver() = default;

  // Registers and starts the service "netfilter2" from the drivers folder, with the retries and the
  // advice texts of a failed registration.
  virtual contracts::Status Register() = 0;
  // Attaches `table`, which must outlive the attachment. Fails with "回调表为空" for null, and with
  // "NetFilter 驱动初始化失败，NF=%d，Win32=%v" when the driver refuses.
  virtual contracts::Status Init(const HandlerTable* table) = 0;
  // Replaces every rule with the records of `block` (whole 603-byte RuleRecords, see rules.hpp); an
  // empty block clears all rules.
  virtual contracts::Status SetRules(std::span<const std::uint8_t> block) = 0;
  // Detaches the table. Reports no failure. The vendor's 32-bit DLL has been seen to crash inside
  // this call, so TALVEX calls it only where a crash costs nothing: the relay instead clears the
  // rules and lets the attachment end with the process.
  virtual contracts::Status Free() = 0;
  // Unregisters the service, then stops and deletes whatever is left of it.
  virtual contracts::Status Unregister() = 0;
  // Where the API DLL was loaded from.
  virtual std::string DLLPath() const = 0;
};

}  // namespace talvex::nfapi
