// Binding the stand-in's test exports.
#include "nfapi/win/standin_control.hpp"

#include <windows.h>

#include <cstring>
#include <fstream>

#include "platform/win/wide_text.hpp"
#include "support/win/standin_dll.hpp"

namespace talvex::nfapi {

namespace {

using platform::win::wide;

}  // namespace

// The DLL path is widened before building the path, so a path with non-ASCII characters keeps its
// folder; the script file lives beside the DLL.
StandinControl::StandinControl(const std::string& dllPath)
    : scriptPath_(std::filesystem::path(wide(dllPath)).parent_path() / "standin-script.txt") {
  // The exports are bound from a module that is already loaded; the pointers stay usable only
  // while whoever loaded it keeps it loaded.
  const talvex::test::StandinDll dll(dllPath);
  reset_ = dll.bind<standin::ResetProc>("standin_reset");
  callCount_ = dll.bind<standin::CallCountProc>("standin_callCount");
  lastText_ = dll.bind<standin::LastTextProc>("standin_lastText");
  ruleCount_ = dll.bind<standin::RuleCountProc>("standin_ruleCount");
  announceConnect_ = dll.bind<standin::AnnounceConnectProc>("standin_announceConnect");
  announceClose_ = dll.bind<standin::AnnounceCloseProc>("standin_announceClose");
  // Resetting on construction gives each test zeroed counters, whatever earlier code did with the
  // same loaded module.
  reset();
}

StandinControl::~StandinControl() { SetEnvironmentVariableW(wide(standin::kScriptVariable).c_str(), nullptr); }

void StandinControl::script(const std::string& script) {
  // Binary mode with truncation writes the script exactly as given, replacing any earlier script.
  std::ofstream(scriptPath_, std::ios::binary | std::ios::trunc) << script;
  // The variable is set only after the file is complete, so the DLL never reads a half-written
  // script.
  SetEnvironmentVariableW(wide(standin::kScriptVariable).c_str(), scriptPath_.wstring().c_str());
}

void StandinControl::reset() { reset_(); }

int StandinControl::calls(const char* function) const { return callCount_(function); }

std::string StandinControl::lastText(const char* function) const {
  char buffer[1024] = {};
  // A negative result means the function was never called; otherwise the text is read as a
  // NUL-terminated string, and the zeroed buffer ensures a terminator when nothing is written.
  if (lastText_(function, buffer, sizeof buffer) < 0) {
    return "<never called>";
  }
  return buffer;
}

int StandinControl::rules() const { return ruleCount_(); }

standin::Verdict StandinControl::announceConnect(std::uint32_t pid, const std::u16string& image,
                                                 const SocketAddress& local, const SocketAddress& remote,
                                                 SocketAddress* remoteOut, std::uint64_t* endpoint) const {
  // The u16string's buffer is passed straight through, so the image name is NUL-terminated UTF-16;
  // the raw int result is cast to Verdict.
  return static_cast<standin::Verdict>(announceConnect_(pid, image.c_str(), &local, &remote, remoteOut, endpoint));
}

int StandinControl::announceClose(std::uint64_t endpoint) const { return announceClose_(endpoint); }

SocketAddress ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  SocketAddress address;
  // Zeroing first leaves every byte not set below at 0, including the family's high byte and
  // everything after the address.
  std::memset(&address, 0, sizeof address);
  address.bytes[0] = static_cast<std::uint8_t>(kFamilyInet);  // family, little-endian
  // For port 443 (0x01BB), bytes[2] is 0x01 and bytes[3] is 0xBB.
  address.bytes[2] = static_cast<std::uint8_t>(port >> 8);    // port, big-endian
  address.bytes[3] = static_cast<std::uint8_t>(port);
  address.bytes[4] = a;
  address.bytes[5] = b;
  address.bytes[6] = c;
  address.bytes[7] = d;
  return address;
}

}  // namespace talvex::nfapi
