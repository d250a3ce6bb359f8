// Every way a feed fetch fails on its own, and the codes callers branch on. Time-outs come from the
// GET as kStreamTimedOut (contracts/net/byte_stream.hpp); the GET's other failures pass unchanged.
#pragma once

#include <string_view>

namespace talvex::updater {

// Codes, in the 0x5Axx range of this package.
enum UpdaterErrorCode : int {
  kFeedNotHttps = 0x5A01,     // the feed address is not https; no request was made
  kFeedBadStatus = 0x5A02,    // the answer's status was not 200; detail: the status
  kFeedNotOverTls = 0x5A03,   // the answer did not come over TLS
};

inline constexpr std::string_view kFeedNotHttpsFormat = "更新地址不是 HTTPS: %s";  // the address
inline constexpr std::string_view kFeedBadStatusFormat = "服务器返回状态 %d";        // the status
inline constexpr std::string_view kFeedNotOverTlsText = "更新应答未使用 TLS";

}  // namespace talvex::updater
