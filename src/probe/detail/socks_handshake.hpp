// The SOCKS5 handshake of a node test: the relay's steps (dataplane/dialer/socks5_client.hpp), with the
// test's own failure texts.
//
// Include only from network code: it brings in Asio's coroutine types.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "contracts/models.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/result.hpp"

namespace talvex::probe::detail {

// Greets, authenticates with the node's user name and password when asked, and asks the node to
// connect to `host`:`port`. Differences from the relay's texts:
//  - a failed send or read during greeting or authentication is the bare transport error;
//  - the CONNECT request: "CONNECT 发送失败", or "连接超时" when `job_deadline_passed()`;
//  - the reply: "CONNECT 无应答" (or "CONNECT 超时" when `job_deadline_passed()`), "代理拒绝(%02X)"
//    with the REP byte, "CONNECT 应答地址类型无效", "CONNECT 应答读取失败".
// The node's verdicts "SOCKS5 认证方式不支持", "SOCKS5 账号或密码过长" and "SOCKS5 认证失败" stay as
// they are. `stream` and `node` are borrowed until the call completes.
asio::awaitable<contracts::Status> socksHandshake(contracts::ByteStream& stream, const contracts::NodeRecord& node,
                                                  std::string host, std::uint16_t port,
                                                  std::function<bool()> job_deadline_passed);

}  // namespace talvex::probe::detail
