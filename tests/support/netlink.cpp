/*
 * Builds rtnetlink requests in a byte buffer and sends each one on a fresh NETLINK_ROUTE socket,
 * reading a single acknowledgement before it returns. Request lays out the netlink header, the
 * fixed message after it and aligned attributes. Its send() writes the final length into the
 * header and turns the kernel's answer into a Status. SetLinkUp, AddAddress and AddRoute each fill
 * one fixed message plus attributes. LinkIndex, LinkMtu and DisableIpv6 go through if_nametoindex,
 * an ioctl and /proc instead, and Fd closes their descriptors on every return path.
 */
#include "support/netlink.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace talvex::test::netlink {
namespace {

using contracts::Error;
using contracts::Status;

std::string systemText(int code) { return std::strerror(code); }

class Fd {
 public:
  // Takes ownership of the descriptor; a negative value, as from a failed socket(), is never
  // closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One rtnetlink request: the header, the fixed message after it and its attributes.
class Request {
 public:
  Request(std::uint16_t type, std::uint16_t flags, const void* body, std::size_t bodyLength) {
    // NLMSG_SPACE covers the aligned header plus the body, and resize zero-fills, so every field
    // and pad not set below is 0.
    bytes_.resize(NLMSG_SPACE(bodyLength));
    auto* header = reinterpret_cast<nlmsghdr*>(bytes_.data());
    header->nlmsg_type = type;
    // NLM_F_ACK makes the kernel answer with an NLMSG_ERROR message even on success, which send()
    // waits for.
    header->nlmsg_flags = static_cast<std::uint16_t>(flags | NLM_F_REQUEST | NLM_F_ACK);
    // A fixed sequence number works because each request gets its own socket and reads one reply.
    header->nlmsg_seq = 1;
    std::memcpy(NLMSG_DATA(header), body, bodyLength);
  }

  void attribute(std::uint16_t type, const void* data, std::size_t length) {
    // Each attribute starts at the aligned end of the buffer. A 4-byte value takes RTA_SPACE(4) =
    // 8 bytes, the 4-byte rtattr header plus the data, and rta_len is RTA_LENGTH(4) = 8.
    const std::size_t offset = NLMSG_ALIGN(bytes_.size());
    bytes_.resize(offset + RTA_SPACE(length));
    auto* attr = reinterpret_cast<rtattr*>(bytes_.data() + offset);
    attr->rta_type = type;
    attr->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attr), data, length);
  }

  // Sends it and reads the acknowledgement: the kernel's error, negated, or 0.
  Status send(const char* what) {
    // Set only here, because attribute() keeps growing the buffer until the request is sent.
    reinterpret_cast<nlmsghdr*>(bytes_.data())->nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
    Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.get() < 0) return Error(std::string(what) + ": socket: " + systemText(errno));
    sockaddr_nl kernel{};
    // The rest of the address is zeroed, so nl_pid is 0, which addresses the kernel.
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), bytes_.data(), bytes_.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
      return Error(std::string(what) + ": send: " + systemText(errno));
    }
    // Only the first message of this one read is examined.
    std::vector<std::uint8_t> reply(8192);
    const ssize_t length = ::recv(socket.get(), reply.data(), reply.size(), 0);
    if (length < 0) return Error(std::string(what) + ": recv: " + systemText(errno));
    auto* header = reinterpret_cast<nlmsghdr*>(reply.data());
    // A truncated reply, or any message other than an acknowledgement, counts as a failure.
    if (!NLMSG_OK(header, static_cast<std::uint32_t>(length)) || header->nlmsg_type != NLMSG_ERROR) {
      return Error(std::string(what) + ": no acknowledgement");
    }
    // The kernel reports a negative errno or 0: for example, -EEXIST becomes EEXIST, which
    // strerror then names.
    const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    if (code != 0) return Error(std::string(what) + ": " + systemText(code), 0, code);
    return {};
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

contracts::Result<in_addr> parseAddress(std::string_view text) {
  in_addr address{};
  // A copy is needed because a string_view need not end in a null; inet_pton returns 1 only for a
  // well-formed dotted address.
  if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
    return Error("not an IPv4 address: " + std::string(text));
  }
  return address;
}

}  // namespace

contracts::Result<int> LinkIndex(const std::string& name) {
  // if_nametoindex asks through a socket, which lives in the calling thread's namespace.
  const unsigned index = ::if_nametoindex(name.c_str());
  // if_nametoindex returns 0 on failure and sets errno.
  if (index == 0) return Error("no link " + name + ": " + systemText(errno));
  return static_cast<int>(index);
}

contracts::Result<int> LinkMtu(const std::string& name) {
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return Error("socket: " + systemText(errno));
  ifreq request{};
  // Copying at most IFNAMSIZ - 1 bytes into the zeroed request keeps the name terminated; a longer
  // name is cut.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(socket.get(), SIOCGIFMTU, &request) != 0) return Error("SIOCGIFMTU " + name + ": " + systemText(errno));
  return request.ifr_mtu;
}

Status SetLinkUp(int ifIndex, int mtu) {
  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  link.ifi_index = ifIndex;
  link.ifi_flags = IFF_UP;
  // ifi_change limits the request to the IFF_UP bit, so the link's other flags stay as they are.
  link.ifi_change = IFF_UP;
  Request request(RTM_NEWLINK, 0, &link, sizeof link);
  // An mtu of 0 or less adds no attribute and leaves the link's MTU alone.
  if (mtu > 0) {
    const std::uint32_t value = static_cast<std::uint32_t>(mtu);
    request.attribute(IFLA_MTU, &value, sizeof value);
  }
  return request.send("set link up");
}

Status AddAddress(int ifIndex, std::string_view address, int prefixLength) {
  auto parsed = parseAddress(address);
  if (!parsed) return parsed.error();
  ifaddrmsg message{};
  message.ifa_family = AF_INET;
  message.ifa_prefixlen = static_cast<unsigned char>(prefixLength);
  message.ifa_index = static_cast<unsigned>(ifIndex);
  message.ifa_scope = RT_SCOPE_UNIVERSE;
  // With NLM_F_REPLACE, an address that is already present does not make the kernel answer EEXIST.
  Request request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, &message, sizeof message);
  request.attribute(IFA_LOCAL, &*parsed, sizeof *parsed);
  // Local and peer address are the same, as for a link that is not point-to-point.
  request.attribute(IFA_ADDRESS, &*parsed, sizeof *parsed);
  return request.send("add address");
}

Status AddRoute(std::string_view destination, int prefixLength, std::string_view gateway, int ifIndex) {
  auto parsedDestination = parseAddress(destination);
  if (!parsedDestination) return parsedDestination.error();
  rtmsg route{};
  route.rtm_family = AF_INET;
  route.rtm_dst_len = static_cast<unsigned char>(prefixLength);
  route.rtm_table = RT_TABLE_MAIN;
  route.rtm_protocol = RTPROT_STATIC;
  // Without a gateway the destination sits directly on the link (link scope); with one, the route
  // is universe scope.
  route.rtm_scope = gateway.empty() ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE;
  route.rtm_type = RTN_UNICAST;
  Request request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE, &route, sizeof route);
  request.attribute(RTA_DST, &*parsedDestination, sizeof *parsedDestination);
  if (!gateway.empty()) {
    auto parsedGateway = parseAddress(gateway);
    if (!parsedGateway) return parsedGateway.error();
    request.attribute(RTA_GATEWAY, &*parsedGateway, sizeof *parsedGateway);
  }
  const std::uint32_t oif = static_cast<std::uint32_t>(ifIndex);
  // The output link is always set, so even a gateway route is bound to this link.
  request.attribute(RTA_OIF, &oif, sizeof oif);
  return request.send("add route");
}

Status DisableIpv6(const std::string& name) {
  // /proc/sys/net shows the namespace of the thread that opens it.
  const std::string path = "/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};  // a kernel without IPv6 sends none anyway
    return Error("open " + path + ": " + systemText(errno));
  }
  Fd owner(fd);
  // Writing "1" turns IPv6 off on the link.
  if (::write(fd, "1", 1) != 1) return Error("write " + path + ": " + systemText(errno));
  return {};
}

}  // namespace talvex::test::netlink
