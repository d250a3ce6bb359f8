// The test side of the stand-in WinDivert DLL: its test-only exports, bound from the copy that the
// binding loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vmgw/standin/dll/windivert_standin.hpp"

namespace talvex::vmgw {

struct SentPacket {
  std::vector<std::uint8_t> bytes;
  WinDivertAddress address;
};

class WinDivertStandin {
 public:
  // Binds the exports of the DLL loaded from `dllPath` (it must be loaded already) and resets it.
  // Valid only while that DLL stays loaded.
  explicit WinDivertStandin(const std::string& dllPath);
  WinDivertStandin(const WinDivertStandin&) = delete;
  WinDivertStandin& operator=(const WinDivertStandin&) = delete;

  void reset() const;
  void scriptOpen(std::uintptr_t handle, std::uint32_t error) const;
  void holdOpens(bool hold) const;
  int heldOpens() const;
  bool inject(int layer, bool inbound, std::uint32_t ifIdx, const std::vector<std::uint8_t>& packet) const;
  int sentCount() const;
  std::optional<SentPacket> takeSent() const;
  int calls(const char* function) const;
  std::string lastFilter() const;

 private:
  standin::ResetProc reset_ = nullptr;
  standin::ScriptOpenProc scriptOpen_ = nullptr;
  standin::HoldOpensProc holdOpens_ = nullptr;
  standin::HeldOpensProc heldOpens_ = nullptr;
  standin::InjectProc inject_ = nullptr;
  standin::SentCountProc sentCount_ = nullptr;
  standin::TakeSentProc takeSent_ = nullptr;
  standin::CallCountProc callCount_ = nullptr;
  standin::LastFilterProc lastFilter_ = nullptr;
};

}  // namespace talvex::vmgw
