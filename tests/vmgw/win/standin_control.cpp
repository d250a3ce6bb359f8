// Binding the stand-in's test exports.
#include "vmgw/win/standin_control.hpp"

#include "support/win/standin_dll.hpp"

namespace talvex::vmgw {

// Each export is bound by name from the DLL at `dllPath`, and the local StandinDll object lives
// only for the binding, so the pointers stay usable only while the gateway's own load of that DLL
// lasts.
WinDivertStandin::WinDivertStandin(const std::string& dllPath) {
  const talvex::test::StandinDll dll(dllPath);
  reset_ = dll.bind<standin::ResetProc>("standin_reset");
  scriptOpen_ = dll.bind<standin::ScriptOpenProc>("standin_scriptOpen");
  holdOpens_ = dll.bind<standin::HoldOpensProc>("standin_holdOpens");
  heldOpens_ = dll.bind<standin::HeldOpensProc>("standin_heldOpens");
  inject_ = dll.bind<standin::InjectProc>("standin_inject");
  sentCount_ = dll.bind<standin::SentCountProc>("standin_sentCount");
  takeSent_ = dll.bind<standin::TakeSentProc>("standin_takeSent");
  callCount_ = dll.bind<standin::CallCountProc>("standin_callCount");
  lastFilter_ = dll.bind<standin::LastFilterProc>("standin_lastFilter");
  reset();
}

void WinDivertStandin::reset() const { reset_(); }

void WinDivertStandin::scriptOpen(std::uintptr_t handle, std::uint32_t error) const { scriptOpen_(handle, error); }

void WinDivertStandin::holdOpens(bool hold) const { holdOpens_(hold ? 1 : 0); }

int WinDivertStandin::heldOpens() const { return heldOpens_(); }

bool WinDivertStandin::inject(int layer, bool inbound, std::uint32_t ifIdx,
                              const std::vector<std::uint8_t>& packet) const {
  // The bool crosses as 1 or 0. Only an exact return of 1 counts as taken.
  return inject_(layer, inbound ? 1 : 0, ifIdx, packet.data(), static_cast<std::uint32_t>(packet.size())) == 1;
}

int WinDivertStandin::sentCount() const { return sentCount_(); }

std::optional<SentPacket> WinDivertStandin::takeSent() const {
  SentPacket sent{std::vector<std::uint8_t>(65535), {}};
  const std::int32_t length = takeSent_(sent.bytes.data(), static_cast<std::uint32_t>(sent.bytes.size()), &sent.address);
  if (length < 0) {
    return std::nullopt;
  }
  sent.bytes.resize(static_cast<std::size_t>(length));
  return sent;
}

int WinDivertStandin::calls(const char* function) const { return callCount_(function); }

std::string WinDivertStandin::lastFilter() const {
  // The zeroed buffer is read back as a C string up to its first NUL. A negative return yields the
  // placeholder instead.
  char buffer[2048] = {};
  if (lastFilter_(buffer, sizeof buffer) < 0) {
    return "<never opened>";
  }
  return buffer;
}

}  // namespace talvex::vmgw
