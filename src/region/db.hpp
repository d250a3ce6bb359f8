// DB: an IP-to-region database in the IPDB format, held in memory and read by address.
//
// A file is a big-endian 4-byte metadata length, the metadata JSON (see Metadata), then the data
// part: a binary trie of 8-byte nodes over the address bits (a 4-byte child number for bit value
// 0, then one for bit value 1), followed by a pool of records. A child below the node count is a
// node, the node count itself means "no data", and a number above it names the record that many
// bytes (minus the node count) into the pool. A record is a 2-byte length and that many bytes of
// UTF-8 text: the field values of every language, separated by TAB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/result.hpp"
#include "region/metadata.hpp"

namespace talvex::region {

class DB;

// Checks the layout and copies the data part, so `file` need not outlive the result. Fails with
// one of the loading texts of region/errors.hpp.
contracts::Result<DB> LoadBytes(std::span<const std::byte> file);

// Read-only after loading: any number of threads may call Lookup at once. Move-only, because a
// copy of a real database is several megabytes.
class DB {
 public:
  DB(DB&&) noexcept = default;
  DB& operator=(DB&&) noexcept = default;
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // The region of an address in its 4-byte or 16-byte form (an IPv4-mapped IPv6 address counts as
  // IPv4): the province and city joined without a separator, else the country, else
  // kUnknownRegion. Every failure, including a damaged trie or record, answers kUnknownRegion.
  std::string Lookup(std::span<const std::uint8_t> address) const;

  const Metadata& metadata() const noexcept { return metadata_; }
  // The trie node at which IPv4 lookups start, found once at load time.
  std::uint64_t v4Offset() const noexcept { return v4Offset_; }

 private:
  friend contracts::Result<DB> LoadBytes(std::span<const std::byte> file);
  DB(Metadata metadata, std::vector<std::byte> data);

  contracts::Result<std::uint64_t> readNode(std::uint64_t node, int bit) const;
  contracts::Result<std::string_view> resolve(std::uint64_t node) const;
  std::string walk(std::uint64_t node, std::span<const std::uint8_t> bits) const;
  std::string answer(std::string_view record) const;

  Metadata metadata_;
  std::vector<std::byte> data_;
  std::uint64_t nodeCount_ = 0;
  std::uint64_t v4Offset_ = 0;
  // Split-record positions of the fields the answer uses, or nullopt when a field is not there.
  std::optional<std::int64_t> countryAt_;
  std::optional<std::int64_t> regionAt_;
  std::optional<std::int64_t> cityAt_;
};

}  // namespace talvex::region
