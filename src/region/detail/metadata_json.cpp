// Metadata from JSON, through nlohmann-json (kept out of every header).
#include "region/detail/metadata_json.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace talvex::region::detail {
namespace {

using Json = nlohmann::json;

// The value of `key`, or null when it is absent or JSON null: both leave the field at zero.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Each reader gives nullopt when the value has the wrong type.
std::optional<std::int64_t> readInteger(const Json* value) {
  // Zero for a missing value gives absent keys their zero default; the null test also covers
  // language values, which reach here without member.
  if (value == nullptr || value->is_null()) return 0;
  // Unsigned first, because nlohmann reports non-negative integers as unsigned: one above the
  // int64 maximum cannot be held and is rejected.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Fractions, text and other types fail; negative whole numbers pass.
  if (!value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<std::map<std::string, std::int64_t>> readLanguages(const Json* value) {
  std::map<std::string, std::int64_t> languages;
  // Missing languages give an empty map, so field positions then start at 0.
  if (value == nullptr) return languages;
  if (!value->is_object()) return std::nullopt;
  for (const auto& [code, position] : value->items()) {
    const std::optional<std::int64_t> p = readInteger(&position);
    if (!p) return std::nullopt;
    languages[code] = *p;
  }
  return languages;
}

std::optional<std::vector<std::string>> readFields(const Json* value) {
  std::vector<std::string> fields;
  if (value == nullptr) return fields;
  if (!value->is_array()) return std::nullopt;
  for (const Json& name : *value) {
    // One non-string entry rejects the whole list.
    if (!name.is_string()) return std::nullopt;
    fields.push_back(name.get<std::string>());
  }
  return fields;
}

}  // namespace

std::optional<Metadata> parseMetadata(std::string_view json) {
  // Without exceptions, malformed text parses to a discarded value, which is not an object, so the
  // next line returns nullopt instead of throwing.
  const Json root = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  const auto ipVersion = readInteger(member(root, "ip_version"));
  const auto nodeCount = readInteger(member(root, "node_count"));
  const auto totalSize = readInteger(member(root, "total_size"));
  auto languages = readLanguages(member(root, "languages"));
  auto fields = readFields(member(root, "fields"));
  // Every key is read before this test, so a wrong type under any key rejects the metadata;
  // negative counts and sizes pass here and are rejected by LoadBytes.
  if (!ipVersion || !nodeCount || !totalSize || !languages || !fields) return std::nullopt;
  return Metadata{*ipVersion, *nodeCount, *totalSize, std::move(*languages), std::move(*fields)};
}

}  // namespace talvex::region::detail
