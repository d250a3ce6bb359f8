// DNS messages for the proxy's tests, written field by field: a header, names as labels,
// questions and resource records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vmgw/dns_message.hpp"

namespace talvex::vmgw::testing {

inline void put16(DNSBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// ID, flags, QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT.
inline DNSBytes dnsHeader(std::uint16_t id, std::uint16_t flags, std::uint16_t qd, std::uint16_t an = 0,
                          std::uint16_t ns = 0, std::uint16_t ar = 0) {
  DNSBytes out;
  for (std::uint16_t v : {id, flags, qd, an, ns, ar}) put16(out, v);
  return out;
}

// "www.example.com" as 3 www 7 example 3 com 0.
inline void putName(DNSBytes& out, std::string_view name) {
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  out.push_back(0);
}

inline void putQuestion(DNSBytes& out, std::string_view name, std::uint16_t type, std::uint16_t klass = 1) {
  putName(out, name);
  put16(out, type);
  put16(out, klass);
}

// A record whose owner is a pointer to byte 12 (the question's name): C0 0C, TYPE, CLASS IN,
// TTL 300, RDLENGTH, RDATA.
inline void putRecord(DNSBytes& out, std::uint16_t type, std::initializer_list<std::uint8_t> data) {
  out.push_back(0xC0);
  out.push_back(0x0C);
  put16(out, type);
  put16(out, 1);
  put16(out, 0);
  put16(out, 300);
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// A guest's query: ID, RD set, one question.
inline DNSBytes dnsQuery(std::uint16_t id, std::string_view name, std::uint16_t type = kDNSTypeA) {
  DNSBytes out = dnsHeader(id, 0x0100, 1);
  putQuestion(out, name, type);
  return out;
}

// A resolver's answer to dnsQuery(id, name): QR RD RA, one question, one A record.
inline DNSBytes dnsAnswerA(std::uint16_t id, std::string_view name, IPv4 address) {
  DNSBytes out = dnsHeader(id, 0x8180, 1, 1);
  putQuestion(out, name, kDNSTypeA);
  putRecord(out, kDNSTypeA, {address[0], address[1], address[2], address[3]});
  return out;
}

}  // namespace talvex::vmgw::testing
