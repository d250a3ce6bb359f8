// The test side of the stand-in DLL: its test-only exports, bound from the copy that the binding
// loaded, and the script file that sets the nf_ calls' results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "nfapi/standin/standin_exports.hpp"

namespace talvex::nfapi {

class StandinControl {
 public:
  // Binds the exports of the DLL loaded from `dllPath` (it must be loaded already) and resets it.
  explicit StandinControl(const std::string& dllPath);
  // Clears the script variable, so later tests start unscripted.
  ~StandinControl();
  StandinControl(const StandinControl&) = delete;
  StandinControl& operator=(const StandinControl&) = delete;

  // Writes `script` (see standin/script.hpp) to a file beside the DLL and points the stand-in at it.
  void script(const std::string& script);
  void reset();
  int calls(const char* function) const;
  std::string lastText(const char* function) const;
  int rules() const;
  standin::Verdict announceConnect(std::uint32_t pid, const std::u16string& image, const SocketAddress& local,
                                   const SocketAddress& remote, SocketAddress* remoteOut,
                                   std::uint64_t* endpoint) const;
  int announceClose(std::uint64_t endpoint) const;

 private:
  std::filesystem::path scriptPath_;
  standin::ResetProc reset_ = nullptr;
  standin::CallCountProc callCount_ = nullptr;
  standin::LastTextProc lastText_ = nullptr;
  standin::RuleCountProc ruleCount_ = nullptr;
  standin::AnnounceConnectProc announceConnect_ = nullptr;
  standin::AnnounceCloseProc announceClose_ = nullptr;
};

// An IPv4 socket address in the driver's form.
SocketAddress ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);

}  // namespace talvex::nfapi
