// The interface list from GetAdaptersAddresses, and SendARP.
#include "platform/network_interfaces.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

#include "contracts/format.hpp"
#include "platform/errors.hpp"
#include "platform/system_error.hpp"
#include "platform/win/wide_text.hpp"

namespace talvex::platform {
namespace {

constexpr int kAdapterListAttempts = 3;

std::optional<IN_ADDR> parsedIpv4(std::string_view text) {
  // inet_pton would need the socket library started; four decimal parts are all there is to it.
  std::uint32_t parts[4] = {};
  std::size_t part = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (digits == 0 || ++part > 3) return std::nullopt;
      digits = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
    parts[part] = parts[part] * 10 + static_cast<std::uint32_t>(c - '0');
    if (parts[part] > 255) return std::nullopt;
  }
  if (part != 3 || digits == 0) return std::nullopt;
  IN_ADDR address{};
  address.S_un.S_un_b = {static_cast<UCHAR>(parts[0]), static_cast<UCHAR>(parts[1]), static_cast<UCHAR>(parts[2]),
                         static_cast<UCHAR>(parts[3])};
  return address;
}

contracts::Error interfaceListError(ULONG code) {
  const contracts::Error cause(SystemErrorText(code), 0, static_cast<int>(code));
  return contracts::Error(contracts::Format(kInterfaceListFailedFormat, cause), cause, kInterfaceListFailed);
}

}  // namespace

contracts::Result<std::vector<NetworkInterface>> ListNetworkInterfaces() {
  constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG code = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the sizing call and the next one; a few attempts settle it.
  for (int attempt = 0; attempt < kAdapterListAttempts && code == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    // GetAdaptersAddresses function (iphlpapi.h): ERROR_BUFFER_OVERFLOW sets the size it needs;
    // ERROR_NO_DATA means no adapter at all.
    code = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (code == ERROR_NO_DATA) return std::vector<NetworkInterface>{};
  if (code != ERROR_SUCCESS) return interfaceListError(code);

  std::vector<NetworkInterface> interfaces;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    // A disabled adapter is not listed at all; a disconnected one is listed, but not up.
    if (adapter->OperStatus != IfOperStatusUp) continue;
    NetworkInterface entry;
    entry.index = adapter->IfIndex;
    if (adapter->FriendlyName != nullptr) entry.friendlyName = win::utf8(std::wstring_view(adapter->FriendlyName));
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const IN_ADDR& in = reinterpret_cast<const SOCKADDR_IN*>(address)->sin_addr;
      entry.ipv4.push_back(contracts::Format("%d.%d.%d.%d", in.S_un.S_un_b.s_b1, in.S_un.S_un_b.s_b2,
                                             in.S_un.S_un_b.s_b3, in.S_un.S_un_b.s_b4));
    }
    interfaces.push_back(std::move(entry));
  }
  return interfaces;
}

std::optional<MacAddress> ArpLookup(std::string_view ipv4) {
  const std::optional<IN_ADDR> destination = parsedIpv4(ipv4);
  if (!destination || destination->S_un.S_addr == 0) return std::nullopt;
  ULONG mac[2] = {};
  ULONG length = 6;
  // SendARP function (iphlpapi.h): source 0 lets the system pick the interface; blocks until the
  // request is answered or given up; safe to call from several threads.
  if (SendARP(destination->S_un.S_addr, 0, mac, &length) != NO_ERROR || length != 6) return std::nullopt;
  MacAddress result{};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(mac);
  std::copy(bytes, bytes + 6, result.begin());
  return result;
}

}  // namespace talvex::platform
