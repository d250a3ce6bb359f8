// The self-check's TLS line: can this machine reach a public site over verified TLS 1.2 or later?
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "contracts/result.hpp"
#include "platform/tls/http_get.hpp"
#include "selfcheck/item.hpp"

namespace talvex::selfcheck::detail {

inline constexpr std::chrono::milliseconds kTlsTimeLimit{8000};

// The page the GET reads: TALVEX_SELFCHECK_URL (trimmed) when it is an https address, else the
// build's site.
std::string tlsCheckURL();

// A GET of tlsCheckURL with TLS 1.2 as the lowest version, redirects followed (to http too, so an
// answer without TLS shows), the body closed unread. PASS "协商版本: <name>" over TLS, FAIL
// "响应未使用 TLS" without; every failed request is SKIP "网络不可用或证书校验失败: <error>", so a
// machine without network still passes. Blocks for up to `timeLimit`.
Item tlsItem(const platform::HttpGetFunction& get = platform::HttpGet,
             std::chrono::milliseconds timeLimit = kTlsTimeLimit);

// "TLS 1.0" to "TLS 1.3" for 0x0301 to 0x0304; any other number as "0x%04x".
std::string tlsVersionName(std::uint16_t version);

}  // namespace talvex::selfcheck::detail
