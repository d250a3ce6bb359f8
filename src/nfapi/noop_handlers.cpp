// No-op handler entries, one per argument list of the table.
#include "nfapi/noop_handlers.hpp"

namespace talvex::nfapi {

namespace {

// Each argument list gets its own instantiation, so every pointer stored below has exactly its
// slot's type and needs no cast. The returned 0 is ignored by the driver.
template <class... Args>
std::int32_t TALVEX_NF_CDECL ignore(Args...) {
  return 0;
}

}  // namespace

HandlerTable NoopHandlers() noexcept {
  // Left uninitialised here, so each of the sixteen slots must be assigned below; a slot added to
  // HandlerTable needs its line here too.
  HandlerTable table;
  table.threadStart = &ignore<>;
  table.threadEnd = &ignore<>;
  table.tcpConnectRequest = &ignore<std::uint64_t, ConnectionRecord*>;
  table.tcpConnected = &ignore<std::uint64_t, ConnectionRecord*>;
  table.tcpClosed = &ignore<std::uint64_t, ConnectionRecord*>;
  table.tcpReceive = &ignore<std::uint64_t, const char*, std::int32_t>;
  table.tcpSend = &ignore<std::uint64_t, const char*, std::int32_t>;
  table.tcpCanReceive = &ignore<std::uint64_t>;
  table.tcpCanSend = &ignore<std::uint64_t>;
  table.udpCreated = &ignore<std::uint64_t, const void*>;
  table.udpConnectRequest = &ignore<std::uint64_t, const void*>;
  table.udpClosed = &ignore<std::uint64_t, const void*>;
  table.udpReceive = &ignore<std::uint64_t, const unsigned char*, const char*, std::int32_t, const void*>;
  table.udpSend = &ignore<std::uint64_t, const unsigned char*, const char*, std::int32_t, const void*>;
  table.udpCanReceive = &ignore<std::uint64_t>;
  table.udpCanSend = &ignore<std::uint64_t>;
  return table;
}

}  // namespace talvex::nfapi
