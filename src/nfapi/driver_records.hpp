// The records and the handler table that cross between TALVEX and the packet-filter driver's API
// DLL, laid out byte for byte as the DLL reads and writes them. Shared by the binding and by the
// stand-in DLL, so a layout change cannot reach one side only.
//
// Every multi-byte field is little-endian except the ports inside socket addresses, which are
// big-endian as on the wire. The records are packed; the handler table is an array of plain
// pointers, so its size follows the pointer width (64 bytes in the 32-bit build, 128 in the 64-bit
// one).
#pragma once

#include <cstddef>
#include <cstdint>

// The driver calls and is called with the C calling convention: the caller removes the arguments,
// so an entry that ignores its arguments may stand in any slot of the handler table.
#if defined(_WIN32)
#define TALVEX_NF_CDECL __cdecl
#else
#define TALVEX_NF_CDECL
#endif

namespace talvex::nfapi {

inline constexpr std::int32_t kProtocolTCP = 6;
inline constexpr std::uint8_t kDirectionOutgoing = 2;
// Rule filtering flag: ask the driver to indicate connect requests to the handler table.
inline constexpr std::uint32_t kFilterIndicateConnectRequests = 16;
// Connection filtering flag as the connect-request handler leaves it.
inline constexpr std::uint32_t kConnectionAllow = 0;
inline constexpr std::uint32_t kConnectionBlock = 1;
inline constexpr std::uint16_t kFamilyInet = 2;    // AF_INET
inline constexpr std::uint16_t kFamilyInet6 = 23;  // AF_INET6 on Windows
// Process-name field: 260 UTF-16 units, of which the last always stays zero.
inline constexpr std::size_t kRuleNameUnits = 260;
inline constexpr std::size_t kSocketAddressSize = 28;

#pragma pack(push, 1)

// One filtering rule; zero in a field means "any".
struct RuleRecord {
  std::int32_t protocol;
  std::uint32_t processId;
  std::uint8_t direction;
  std::uint16_t localPort;
  std::uint16_t remotePort;
  std::uint16_t addressFamily;
  std::uint8_t localAddress[16];
  std::uint8_t localAddressMask[16];
  std::uint8_t remoteAddress[16];
  std::uint8_t remoteAddressMask[16];
  std::uint32_t filteringFlag;
  // "*" followed by a file name, matched against the process image ignoring case; empty for any.
  char16_t processName[kRuleNameUnits];
};

// A socket address as the driver stores it: family, big-endian port, then for IPv4 the address in
// bytes 4 to 7, for IPv6 a flow label in bytes 4 to 7 and the address in bytes 8 to 23.
struct SocketAddress {
  std::uint8_t bytes[kSocketAddressSize];
};

// One TCP connection, as the driver hands it to the connect-request, connected and closed handlers.
// The connect-request handler may change `filteringFlag` and `remoteAddress`.
struct ConnectionRecord {
  std::uint32_t filteringFlag;
  std::uint32_t processId;
  std::uint8_t direction;
  std::uint16_t addressFamily;
  SocketAddress localAddress;
  SocketAddress remoteAddress;
};

#pragma pack(pop)

// Entry points by argument list. An endpoint ID is 64 bits wide and takes two argument slots in the
// 32-bit build. The driver ignores what the entries return.
using ThreadEntry = std::int32_t(TALVEX_NF_CDECL*)();
using TcpEventEntry = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId, ConnectionRecord* record);
using TcpDataEntry = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId, const char* buffer, std::int32_t length);
using EndpointEntry = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId);
// The UDP records are never read by TALVEX; they are passed through as opaque pointers.
using UdpEventEntry = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId, const void* record);
using UdpDataEntry = std::int32_t(TALVEX_NF_CDECL*)(std::uint64_t endpointId, const unsigned char* remoteAddress,
                                                    const char* buffer, std::int32_t length, const void* options);

// The sixteen event handlers, in the driver's slot order. The driver calls them on its own threads,
// concurrently with each other and with everything else, for as long as it stays attached; the
// table and every entry must outlive the attachment.
struct HandlerTable {
  ThreadEntry threadStart;            // slot 0
  ThreadEntry threadEnd;              // slot 1
  TcpEventEntry tcpConnectRequest;    // slot 2
  TcpEventEntry tcpConnected;         // slot 3
  TcpEventEntry tcpClosed;            // slot 4
  TcpDataEntry tcpReceive;            // slot 5
  TcpDataEntry tcpSend;               // slot 6
  EndpointEntry tcpCanReceive;        // slot 7
  EndpointEntry tcpCanSend;           // slot 8
  UdpEventEntry udpCreated;           // slot 9
  UdpEventEntry udpConnectRequest;    // slot 10
  UdpEventEntry udpClosed;            // slot 11
  UdpDataEntry udpReceive;            // slot 12
  UdpDataEntry udpSend;               // slot 13
  EndpointEntry udpCanReceive;        // slot 14
  EndpointEntry udpCanSend;           // slot 15
};

inline constexpr std::size_t kRuleRecordSize = 603;
inline constexpr std::size_t kConnectionRecordSize = 67;
inline constexpr std::size_t kHandlerSlots = 16;

static_assert(sizeof(RuleRecord) == kRuleRecordSize);
static_assert(offsetof(RuleRecord, protocol) == 0);
static_assert(offsetof(RuleRecord, processId) == 4);
static_assert(offsetof(RuleRecord, direction) == 8);
static_assert(offsetof(RuleRecord, localPort) == 9);
static_assert(offsetof(RuleRecord, remotePort) == 11);
static_assert(offsetof(RuleRecord, addressFamily) == 13);
static_assert(offsetof(RuleRecord, localAddress) == 15);
static_assert(offsetof(RuleRecord, localAddressMask) == 31);
static_assert(offsetof(RuleRecord, remoteAddress) == 47);
static_assert(offsetof(RuleRecord, remoteAddressMask) == 63);
static_assert(offsetof(RuleRecord, filteringFlag) == 79);
static_assert(offsetof(RuleRecord, processName) == 83);
static_assert(sizeof(RuleRecord::processName) == 520);

static_assert(sizeof(SocketAddress) == kSocketAddressSize);
static_assert(sizeof(ConnectionRecord) == kConnectionRecordSize);
static_assert(offsetof(ConnectionRecord, filteringFlag) == 0);
static_assert(offsetof(ConnectionRecord, processId) == 4);
static_assert(offsetof(ConnectionRecord, direction) == 8);
static_assert(offsetof(ConnectionRecord, addressFamily) == 9);
static_assert(offsetof(ConnectionRecord, localAddress) == 11);
static_assert(offsetof(ConnectionRecord, remoteAddress) == 39);

// Pointer-width dependent: 4-byte slots in the 32-bit build, 8-byte slots in the 64-bit one.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(sizeof(HandlerTable) == kHandlerSlots * sizeof(void*));
static_assert(sizeof(HandlerTable) == (sizeof(void*) == 4 ? 64 : 128));
static_assert(offsetof(HandlerTable, threadStart) == 0 * sizeof(void*));
static_assert(offsetof(HandlerTable, threadEnd) == 1 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpConnectRequest) == 2 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpConnected) == 3 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpClosed) == 4 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpReceive) == 5 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpSend) == 6 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpCanReceive) == 7 * sizeof(void*));
static_assert(offsetof(HandlerTable, tcpCanSend) == 8 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpCreated) == 9 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpConnectRequest) == 10 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpClosed) == 11 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpReceive) == 12 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpSend) == 13 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpCanReceive) == 14 * sizeof(void*));
static_assert(offsetof(HandlerTable, udpCanSend) == 15 * sizeof(void*));

}  // namespace talvex::nfapi
