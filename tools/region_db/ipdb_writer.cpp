// Building the trie and the record pool of an IPDB file.
#include "ipdb_writer.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace talvex::regiondb {
namespace {

constexpr int kMappedPrefixZeros = 80;
constexpr int kMappedPrefixOnes = 16;

// What a trie child points at before node numbers are final.
struct Child {
  enum class Kind { kEmpty, kNode, kRecord };
  Kind kind = Kind::kEmpty;
  std::uint32_t index = 0;  // node number or record index
};

class TrieBuilder {
 public:
  explicit TrieBuilder(const std::vector<IndexedRange>& ranges) : ranges_(ranges) {}

  // The prefix chain comes first, so node 0 is the root and node 96 the IPv4 root.
  void Build() {
    const int prefixLength = kMappedPrefixZeros + kMappedPrefixOnes;
    nodes_.resize(prefixLength);
    for (int i = 0; i < prefixLength; ++i) {
      const int bit = i < kMappedPrefixZeros ? 0 : 1;
      nodes_[i][bit] = {Child::Kind::kNode, static_cast<std::uint32_t>(i + 1)};
    }
    nodes_[prefixLength - 1][1] = block(0, 32);
  }

  const std::vector<std::array<Child, 2>>& nodes() const { return nodes_; }

 private:
  // The child for the block of 2^bits addresses starting at `low`: empty, one record, or a node
  // that splits the block in halves.
  Child block(std::uint64_t low, int bits) {
    const std::uint64_t high = low + (std::uint64_t{1} << bits) - 1;
    const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), low,
                                     [](const IndexedRange& r, std::uint64_t a) { return r.end < a; });
    if (it == ranges_.end() || it->start > high) return {};
    if (it->start <= low && it->end >= high) return {Child::Kind::kRecord, it->record};
    const auto number = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    const Child zero = block(low, bits - 1);
    const Child one = block(low + half, bits - 1);
    nodes_[number] = {zero, one};
    return {Child::Kind::kNode, number};
  }

  const std::vector<IndexedRange>& ranges_;
  std::vector<std::array<Child, 2>> nodes_;
};

void appendBE32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void appendBE16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The pool starts with an empty record that no child names: a child equal to the node count
// means "no data", so no real record may sit at pool offset 0.
std::string buildPool(const std::vector<std::string>& records, std::vector<std::uint32_t>& offsets) {
  std::string pool;
  appendBE16(pool, 0);
  for (const std::string& text : records) {
    if (text.size() > 0xFFFF) throw std::runtime_error("a record is longer than 65535 bytes");
    offsets.push_back(static_cast<std::uint32_t>(pool.size()));
    appendBE16(pool, static_cast<std::uint32_t>(text.size()));
    pool += text;
  }
  return pool;
}

std::string metadataJson(std::uint32_t nodeCount, std::uint64_t totalSize) {
  return "{\"ip_version\":1,\"node_count\":" + std::to_string(nodeCount) + ",\"total_size\":" +
         std::to_string(totalSize) +
         ",\"languages\":{\"CN\":0},\"fields\":[\"country_name\",\"region_name\",\"city_name\"]}";
}

}  // namespace

IpdbStats WriteIpdb(const RangeSet& set, const std::string& path) {
  TrieBuilder trie(set.ranges());
  trie.Build();
  std::vector<std::uint32_t> offsets;
  const std::string pool = buildPool(set.records(), offsets);
  const auto nodeCount = static_cast<std::uint32_t>(trie.nodes().size());
  if (std::uint64_t{nodeCount} + pool.size() > UINT32_MAX) throw std::runtime_error("the trie is too large");

  std::string data;
  data.reserve(std::size_t{nodeCount} * 8 + pool.size());
  for (const auto& node : trie.nodes()) {
    for (const Child& child : node) {
      switch (child.kind) {
        case Child::Kind::kEmpty: appendBE32(data, nodeCount); break;
        case Child::Kind::kNode: appendBE32(data, child.index); break;
        case Child::Kind::kRecord: appendBE32(data, nodeCount + offsets[child.index]); break;
      }
    }
  }
  data += pool;

  const std::string meta = metadataJson(nodeCount, data.size());
  std::string file;
  appendBE32(file, static_cast<std::uint32_t>(meta.size()));
  file += meta;
  file += data;

  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot rename " + temporary + " to " + path);
  }
  return {nodeCount, file.size()};
}

}  // namespace talvex::regiondb
