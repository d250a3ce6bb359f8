// Every way the TLS client and HttpGet fail, one line each, with the codes callers branch on.
#pragma once

#include <string_view>

namespace talvex::platform {

// Codes, in the 0x571x part of this package's range.
enum TlsErrorCode : int {
  kTlsVerifyFailed = 0x5711,     // the server's certificate chain or name did not verify
  kTlsHandshakeFailed = 0x5712,  // the TLS exchange itself failed
  kTlsSetupFailed = 0x5713,      // the TLS library could not be prepared (trust store, context)
  kTlsDataFailed = 0x5714,       // a record after the handshake could not be read or written
};

// %s is the library's reason, %w the transport error that ended the exchange.
inline constexpr std::string_view kTlsVerifyFormat = "TLS 证书校验失败: %s";
inline constexpr std::string_view kTlsHandshakeFormat = "TLS 握手失败: %s";
inline constexpr std::string_view kTlsTransportFormat = "TLS 握手失败: %w";
inline constexpr std::string_view kTlsSetupFormat = "TLS 初始化失败: %s";
inline constexpr std::string_view kTlsDataFormat = "TLS 数据传输失败: %s";

// HttpGet's codes, in the 0x572x part. A time-out is none of these: it keeps the stream's
// kStreamTimedOut (contracts/net/byte_stream.hpp) in its chain of causes.
enum HttpErrorCode : int {
  kHttpBadRequest = 0x5721,         // the address or a header cannot be sent as given
  kHttpBadAnswer = 0x5722,          // the server's answer is not HTTP/1.x as it must be, or too large
  kHttpTooManyRedirects = 0x5723,   // more redirects than the request allows
  kHttpRedirectLeftHttps = 0x5724,  // an https address redirected to http, which the request refuses
  kHttpProxyRefused = 0x5725,       // the proxy answered CONNECT with another status than 200
};

inline constexpr std::string_view kHttpBadUrlFormat = "HTTP 地址无效: %q";
inline constexpr std::string_view kHttpBadHeaderFormat = "HTTP 请求头无效: %q";
inline constexpr std::string_view kHttpBadProxyFormat = "HTTP 代理地址无效: %q";
inline constexpr std::string_view kHttpStatusLineFormat = "HTTP 状态行无效: %q";
inline constexpr std::string_view kHttpHeaderLineFormat = "HTTP 响应头无效: %q";
inline constexpr std::string_view kHttpHeadTooLong = "HTTP 响应头超过 16 KiB";
inline constexpr std::string_view kHttpLengthFormat = "HTTP 响应长度无效: %q";
inline constexpr std::string_view kHttpChunkFormat = "HTTP 分块长度行无效: %q";
inline constexpr std::string_view kHttpChunkLineTooLong = "HTTP 分块长度行超过 1 KiB";
inline constexpr std::string_view kHttpTruncatedFormat = "HTTP 响应不完整: %w";
inline constexpr std::string_view kHttpRedirectsFormat = "HTTP 重定向超过 %d 次";
inline constexpr std::string_view kHttpRedirectTargetFormat = "HTTP 重定向地址无效: %q";
inline constexpr std::string_view kHttpLeftHttpsFormat = "HTTP 重定向离开 HTTPS，已拒绝: %s";
inline constexpr std::string_view kHttpProxyStatusFormat = "HTTP 代理拒绝 CONNECT: 状态 %d";
// %s is host:port, %w the failure under it (its time-out stays testable).
inline constexpr std::string_view kHttpFailedFormat = "HTTP 请求 %s 失败: %w";

}  // namespace talvex::platform
