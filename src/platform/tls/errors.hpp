// Every way the TLS client fails, one line each, with the codes callers branch on.
#pragma once

#include <string_view>

namespace talvex::platform {

// Codes, in the 0x571x part of this package's range.
enum TlsErrorCode : int {
  kTlsVerifyFailed = 0x5711,     // the server's certificate chain or name did not verify
  kTlsHandshakeFailed = 0x5712,  // the TLS exchange itself failed
  kTlsSetupFailed = 0x5713,      // the TLS library could not be prepared (trust store, context)
};

// %s is the library's reason, %w the transport error that ended the exchange.
inline constexpr std::string_view kTlsVerifyFormat = "TLS 证书校验失败: %s";
inline constexpr std::string_view kTlsHandshakeFormat = "TLS 握手失败: %s";
inline constexpr std::string_view kTlsTransportFormat = "TLS 握手失败: %w";
inline constexpr std::string_view kTlsSetupFormat = "TLS 初始化失败: %s";

}  // namespace talvex::platform
