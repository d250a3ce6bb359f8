// The package's Win32 calls: the WinDivert 1.4 DLL loaded by full path and bound as a Diverter, and
// the per-user temporary folder. Paths are UTF-8 here and UTF-16 at the system.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contracts/result.hpp"
#include "platform/win/locked_file.hpp"
#include "vmgw/diverter.hpp"
#include "vmgw/windivert_abi.hpp"

namespace talvex::vmgw {

// The five procedures of one loaded DLL behind the Diverter interface; a failed call leaves
// GetLastError's code in `*systemError`. The DLL stays loaded as long as the object lives: every
// user (the gateway's loops among them) holds it by shared ownership, so no call can run into an
// unloaded DLL.
class WinDivertDiverter final : public Diverter {
 public:
  ~WinDivertDiverter() override;

  // Keeps `held` (the DLL and the driver files, open against writers and deleters) until the first
  // Open has returned: the DLL installs its driver from the files on that open, so they must stay
  // what EnsureAssets checked until then.
  void HoldUntilFirstOpen(std::vector<platform::win::LockedFile> held);

  // Diverter implementation.
  DivertHandle Open(const std::string& filter, int layer, std::int16_t priority, std::uint64_t flags,
                    std::uint32_t* systemError) override;
  bool Recv(DivertHandle handle, std::uint8_t* packet, std::uint32_t packetLength, std::uint8_t* address,
            std::uint32_t* readLength, std::uint32_t* systemError) override;
  bool Send(DivertHandle handle, const std::uint8_t* packet, std::uint32_t packetLength,
            const std::uint8_t* address, std::uint32_t* writeLength, std::uint32_t* systemError) override;
  bool Close(DivertHandle handle) override;
  bool CalcChecksums(std::uint8_t* packet, std::uint32_t packetLength, std::uint64_t flags) override;

 private:
  friend contracts::Result<std::shared_ptr<WinDivertDiverter>> loadWinDivert(const std::string& dllPath);
  explicit WinDivertDiverter(void* module) : module_(module) {}

  void* const module_;
  WinDivertOpenProc open_ = nullptr;
  WinDivertRecvProc recv_ = nullptr;
  WinDivertSendProc send_ = nullptr;
  WinDivertCloseProc close_ = nullptr;
  WinDivertCalcChecksumsProc calc_ = nullptr;
  std::mutex heldMu_;
  std::vector<platform::win::LockedFile> held_;  // guarded by heldMu_
};

// Loads the DLL at `dllPath` (a full path, so no folder is searched) and binds WinDivertOpen,
// WinDivertRecv, WinDivertSend, WinDivertClose and WinDivertHelperCalcChecksums, in this order. The
// first that cannot be bound fails the call with "WinDivert 接口 %s 不可用: %w" naming it; a DLL
// that does not load names the first.
contracts::Result<std::shared_ptr<WinDivertDiverter>> loadWinDivert(const std::string& dllPath);

// The per-user temporary folder as GetTempPathW finds it (TMP, TEMP, USERPROFILE, the Windows
// folder).
std::string temporaryFolder();

}  // namespace talvex::vmgw
