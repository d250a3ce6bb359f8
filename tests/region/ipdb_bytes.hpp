// Hand-made IPDB files for tests that need a trie or a header no converter would write: damaged
// files, tries that loop or point past the pool, several languages in one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/bytes.hpp"

namespace talvex::region::test {

inline std::string BE32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Trie nodes: each pair is (child for bit 0, child for bit 1).
inline std::string Nodes(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> nodes) {
  std::string out;
  for (const auto& [zero, one] : nodes) out += BE32(zero) + BE32(one);
  return out;
}

// Nodes 0..95: the IPv4-mapped prefix (80 zero bits, then 16 one bits) leading to `ipv4Root`; every
// other branch is "no data" (`nodeCount`).
inline std::string MappedPrefix(std::uint32_t nodeCount, std::uint32_t ipv4Root) {
  std::string out;
  for (std::uint32_t i = 0; i < 96; ++i) {
    const std::uint32_t next = i == 95 ? ipv4Root : i + 1;
    out += i < 80 ? BE32(next) + BE32(nodeCount) : BE32(nodeCount) + BE32(next);
  }
  return out;
}

// One pool record: a 2-byte big-endian length, then the text.
inline std::string Record(std::string_view text) {
  std::string out{static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
  out += text;
  return out;
}

inline constexpr std::string_view kChineseFields =
    R"("languages":{"CN":0},"fields":["country_name","region_name","city_name"])";

// Metadata with the usual languages and fields unless `rest` replaces them.
inline std::string Meta(long long nodeCount, long long totalSize, int ipVersion = 1,
                        std::string_view rest = kChineseFields) {
  return "{\"ip_version\":" + std::to_string(ipVersion) + ",\"node_count\":" + std::to_string(nodeCount) +
         ",\"total_size\":" + std::to_string(totalSize) + "," + std::string(rest) + "}";
}

// A whole file: the metadata's length, the metadata, the data part.
inline std::vector<std::byte> File(std::string_view metadata, std::string_view data) {
  return talvex::test::BytesOf(BE32(static_cast<std::uint32_t>(metadata.size())) + std::string(metadata) +
                               std::string(data));
}

// A well-formed file around `data` for a trie of `nodeCount` nodes.
inline std::vector<std::byte> FileWith(std::uint32_t nodeCount, std::string_view data, int ipVersion = 1,
                                       std::string_view rest = kChineseFields) {
  return File(Meta(nodeCount, static_cast<long long>(data.size()), ipVersion, rest), data);
}

}  // namespace talvex::region::test
