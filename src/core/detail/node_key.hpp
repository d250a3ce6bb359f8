// The duplicate key of a node: two nodes with the same key are the same node to the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contracts/models.hpp"

namespace talvex::core::detail {

// Lower case throughout, the password never taking part:
//   Shadowsocks (IsShadowsocksProtocol of protocol and method): host ":" port ":shadowsocks:" method
//   otherwise (SOCKS5):                                         host ":" port ":" user name
// with host, method and user name trimmed. The import reader and the save-time check share this
// one key, so a text the reader accepts is never refused whole when the list is saved.
std::string nodeKey(std::string_view host, std::int32_t port, std::string_view protocol, std::string_view method,
                    std::string_view username);
std::string nodeKey(const contracts::NodeRecord& node);

}  // namespace talvex::core::detail
