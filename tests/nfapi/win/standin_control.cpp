// Binding the stand-in's test exports.
#include "nfapi/win/standin_control.hpp"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/win/wide_text.hpp"

namespace talvex::nfapi {

namespace {

using platform::win::wide;

template <class Proc>
Proc bind(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) {
    throw std::runtime_error(std::string("stand-in export missing: ") + name);
  }
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc));
}

}  // namespace

StandinControl::StandinControl(const std::string& dllPath)
    : scriptPath_(std::filesystem::path(wide(dllPath)).parent_path() / "standin-script.txt") {
  HMODULE module = GetModuleHandleW(wide(dllPath).c_str());
  if (module == nullptr) {
    throw std::runtime_error("stand-in not loaded: " + dllPath);
  }
  reset_ = bind<standin::ResetProc>(module, "standin_reset");
  callCount_ = bind<standin::CallCountProc>(module, "standin_callCount");
  lastText_ = bind<standin::LastTextProc>(module, "standin_lastText");
  ruleCount_ = bind<standin::RuleCountProc>(module, "standin_ruleCount");
  announceConnect_ = bind<standin::AnnounceConnectProc>(module, "standin_announceConnect");
  announceClose_ = bind<standin::AnnounceCloseProc>(module, "standin_announceClose");
  reset();
}

StandinControl::~StandinControl() { SetEnvironmentVariableW(wide(standin::kScriptVariable).c_str(), nullptr); }

void StandinControl::script(const std::string& script) {
  std::ofstream(scriptPath_, std::ios::binary | std::ios::trunc) << script;
  SetEnvironmentVariableW(wide(standin::kScriptVariable).c_str(), scriptPath_.wstring().c_str());
}

void StandinControl::reset() { reset_(); }

int StandinControl::calls(const char* function) const { return callCount_(function); }

std::string StandinControl::lastText(const char* function) const {
  char buffer[1024] = {};
  if (lastText_(function, buffer, sizeof buffer) < 0) {
    return "<never called>";
  }
  return buffer;
}

int StandinControl::rules() const { return ruleCount_(); }

standin::Verdict StandinControl::announceConnect(std::uint32_t pid, const std::u16string& image,
                                                 const SocketAddress& local, const SocketAddress& remote,
                                                 SocketAddress* remoteOut, std::uint64_t* endpoint) const {
  return static_cast<standin::Verdict>(announceConnect_(pid, image.c_str(), &local, &remote, remoteOut, endpoint));
}

int StandinControl::announceClose(std::uint64_t endpoint) const { return announceClose_(endpoint); }

SocketAddress ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  SocketAddress address;
  std::memset(&address, 0, sizeof address);
  address.bytes[0] = static_cast<std::uint8_t>(kFamilyInet);  // family, little-endian
  address.bytes[2] = static_cast<std::uint8_t>(port >> 8);    // port, big-endian
  address.bytes[3] = static_cast<std::uint8_t>(port);
  address.bytes[4] = a;
  address.bytes[5] = b;
  address.bytes[6] = c;
  address.bytes[7] = d;
  return address;
}

}  // namespace talvex::nfapi
