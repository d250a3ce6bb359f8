// The binding of the packet-filter driver's API DLL: the Driver that Load makes (Windows only).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "contracts/result.hpp"
#include "nfapi/assets.hpp"
#include "nfapi/driver.hpp"
#include "nfapi/host.hpp"

namespace talvex::nfapi {

namespace win {
struct Exports;
}

// Owns the loaded DLL and the functions bound from it; destruction unloads the DLL, so it must
// outlive every attachment made through Init (in practice the driver keeps calling the table
// until the process ends). Each call reads the Win32 error right after the DLL returns. Register
// and Unregister, which may reset the service, first ask MayChangeHostDriver (driver_files.hpp).
class API final : public Driver {
 public:
  API(Host host, std::string dllPath, std::unique_ptr<win::Exports> exports);
  API(const API&) = delete;
  API& operator=(const API&) = delete;
  ~API() override;

  // Driver implementation.
  contracts::Status Register() override;
  contracts::Status Init(const HandlerTable* table) override;
  contracts::Status SetRules(std::span<const std::uint8_t> block) override;
  contracts::Status Free() override;
  contracts::Status Unregister() override;
  std::string DLLPath() const override;

  // Clears every rule: SetRules with an empty block.
  contracts::Status DeleteRules();

 private:
  Host host_;
  std::string dllPath_;
  std::unique_ptr<win::Exports> exports_;
};

}  // namespace talvex::nfapi
