// Binding the stand-in's test exports.
#include "vmgw/win/standin_control.hpp"

#include <windows.h>

#include <stdexcept>

#include "platform/win/wide_text.hpp"

namespace talvex::vmgw {

namespace {

template <class Proc>
Proc bind(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) {
    throw std::runtime_error(std::string("stand-in export missing: ") + name);
  }
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc));
}

}  // namespace

WinDivertStandin::WinDivertStandin(const std::string& dllPath) {
  HMODULE module = GetModuleHandleW(platform::win::wide(dllPath).c_str());
  if (module == nullptr) {
    throw std::runtime_error("stand-in not loaded: " + dllPath);
  }
  reset_ = bind<standin::ResetProc>(module, "standin_reset");
  scriptOpen_ = bind<standin::ScriptOpenProc>(module, "standin_scriptOpen");
  holdOpens_ = bind<standin::HoldOpensProc>(module, "standin_holdOpens");
  heldOpens_ = bind<standin::HeldOpensProc>(module, "standin_heldOpens");
  inject_ = bind<standin::InjectProc>(module, "standin_inject");
  sentCount_ = bind<standin::SentCountProc>(module, "standin_sentCount");
  takeSent_ = bind<standin::TakeSentProc>(module, "standin_takeSent");
  callCount_ = bind<standin::CallCountProc>(module, "standin_callCount");
  lastFilter_ = bind<standin::LastFilterProc>(module, "standin_lastFilter");
  reset();
}

void WinDivertStandin::reset() const { reset_(); }

void WinDivertStandin::scriptOpen(std::uintptr_t handle, std::uint32_t error) const { scriptOpen_(handle, error); }

void WinDivertStandin::holdOpens(bool hold) const { holdOpens_(hold ? 1 : 0); }

int WinDivertStandin::heldOpens() const { return heldOpens_(); }

bool WinDivertStandin::inject(int layer, bool inbound, std::uint32_t ifIdx,
                              const std::vector<std::uint8_t>& packet) const {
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
  char buffer[2048] = {};
  if (lastFilter_(buffer, sizeof buffer) < 0) {
    return "<never opened>";
  }
  return buffer;
}

}  // namespace talvex::vmgw
