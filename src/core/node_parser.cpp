// Reading and writing the node list text format.
#include "core/node_parser.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "contracts/dateonly.hpp"
#include "contracts/result.hpp"
#include "contracts/text.hpp"
#include "core/detail/flexible_date.hpp"
#include "core/detail/host_name.hpp"
#include "core/detail/int32_text.hpp"
#include "core/detail/line_fields.hpp"
#include "core/detail/node_key.hpp"
#include "core/detail/simulator_numbers.hpp"
#include "core/mac_address.hpp"
#include "core/node_errors.hpp"
#include "ssproxy/method.hpp"

namespace talvex::core {
namespace {

using contracts::DateOnly;
using contracts::Error;
using contracts::NodeRecord;
using contracts::Result;

using KeySet = std::unordered_set<std::string>;

// How a line names its node's protocol.
enum class LineForm {
  kMarker,  // host|port|ss|method|password[|expiry]
  kMethod,  // host|port|method|password[|expiry]
  kSocks5,  // host|port|user|password[|expiry[|numbers]]
};

// The fields of one split line; a field past the end reads as absent.
class LineFields {
 public:
  // Reading an index past the end gives an empty view, so the form and node readers can look at
  // fields 2 to 5 without size checks.
  explicit LineFields(std::vector<std::string_view> fields) : fields_(std::move(fields)) {}

  std::size_t size() const noexcept { return fields_.size(); }
  bool has(std::size_t index) const noexcept { return index < fields_.size(); }
  std::string_view operator[](std::size_t index) const noexcept {
    return has(index) ? fields_[index] : std::string_view();
  }

 private:
  std::vector<std::string_view> fields_;
};

struct Endpoint {
  std::string_view host;
  std::int32_t port = 0;
};

Error refusal(std::string_view message) { return Error(std::string(message)); }

// Trimmed and compared ignoring ASCII case: "ss", " SS " and "Shadowsocks" all count as the
// marker.
bool isShadowsocksMarker(std::string_view field) {
  const std::string_view marker = contracts::TrimSpace(field);
  return contracts::EqualFoldASCII(marker, "ss") || contracts::EqualFoldASCII(marker, "shadowsocks");
}

// The order decides: a marker in field 2 wins; a blank field 2 followed by a supported method also
// means marker form ("h|8388||aes-256-gcm|pw"); then a supported method name in field 2 means
// method form, so a SOCKS5 user name equal to a method name is read as a method.
LineForm lineFormOf(const LineFields& fields) {
  if (isShadowsocksMarker(fields[2])) return LineForm::kMarker;
  if (contracts::IsBlank(fields[2]) && ssproxy::SupportedMethod(fields[3])) return LineForm::kMarker;
  if (ssproxy::SupportedMethod(fields[2])) return LineForm::kMethod;
  return LineForm::kSocks5;
}

// A blank field is no expiry; anything else must be a date.
Result<std::optional<DateOnly>> expiryOf(std::string_view field) {
  if (contracts::IsBlank(field)) return std::optional<DateOnly>();
  Result<DateOnly> date = detail::parseFlexibleDate(contracts::TrimSpace(field));
  if (!date.ok()) return refusal(kNodeLineExpiry);
  return std::optional<DateOnly>(date.value());
}

// Accepts `node` unless its key is already taken; the key is taken from then on.
Result<NodeRecord> admit(NodeRecord node, KeySet& keys) {
  // The set holds the keys of the existing list and of every line accepted so far, so the second
  // of two equal lines is refused; a MAC is drawn only once the node is accepted.
  if (!keys.insert(detail::nodeKey(node)).second) return refusal(kNodeLineDuplicate);
  node.MacAddress = GenerateMAC();
  return node;
}

Result<NodeRecord> buildShadowsocksNode(Endpoint endpoint, std::string_view method, std::string_view password,
                                        std::string_view expiryField, KeySet& keys) {
  // A method the lookup refuses returns the lookup's own error and message; an accepted one is
  // stored under cipher->Name rather than as written.
  Result<ssproxy::MethodSpec> cipher = ssproxy::LookupMethod(method);
  if (!cipher.ok()) return std::move(cipher).error();
  Result<std::optional<DateOnly>> expiry = expiryOf(expiryField);
  if (!expiry.ok()) return std::move(expiry).error();
  NodeRecord node = contracts::NewNodeRecord();
  node.Host = std::string(endpoint.host);
  node.Port = endpoint.port;
  node.Protocol = std::string(contracts::kShadowsocksProtocol);
  node.Method = std::string(cipher->Name);
  node.Password = std::string(password);
  node.ExpiresOn = *expiry;
  return admit(std::move(node), keys);
}

Result<NodeRecord> parseShadowsocksNode(Endpoint endpoint, LineForm form, const LineFields& fields, KeySet& keys) {
  // Marker form shifts everything by one field: method 3, password 4, expiry 5; method form reads
  // 2, 3 and 4. Neither Shadowsocks form reads a numbers field.
  if (form == LineForm::kMarker) return buildShadowsocksNode(endpoint, fields[3], fields[4], fields[5], keys);
  return buildShadowsocksNode(endpoint, fields[2], fields[3], fields[4], keys);
}

Result<NodeRecord> parseSocks5Node(Endpoint endpoint, const LineFields& fields, KeySet& keys) {
  Result<std::optional<DateOnly>> expiry = expiryOf(fields[4]);
  if (!expiry.ok()) return std::move(expiry).error();
  NodeRecord node = contracts::NewNodeRecord();
  node.Host = std::string(endpoint.host);
  node.Port = endpoint.port;
  node.Username = std::string(contracts::TrimSpace(fields[2]));
  node.Password = std::string(fields[3]);  // exactly as written: blanks can be part of a password
  node.ExpiresOn = *expiry;
  // Only a sixth field sets the numbers; without it the record keeps what NewNodeRecord gave it.
  if (fields.has(5)) node.SimulatorNumbers = detail::normalizeSimulatorNumbers(fields[5]);
  return admit(std::move(node), keys);
}

// One trimmed, non-empty line.
Result<NodeRecord> parseLine(std::string_view line, KeySet& keys) {
  std::optional<std::vector<std::string_view>> split = detail::trySplit(line);
  // "h|1|u" has three fields and is refused with the format message, as is a line no splitting
  // rule recognises.
  if (!split || split->size() < 4) return refusal(kNodeLineFormat);
  const LineFields fields(std::move(*split));
  // Brackets are stripped after trimming, so "[::1]" reaches isValidHost as the IPv6 literal
  // "::1".
  const std::string_view host = contracts::TrimChars(contracts::TrimSpace(fields[0]), "[]");
  // parseInt32 accepts a leading sign, so "+1080" is port 1080, while "-1" and "0" then fail
  // isValidPort.
  const std::optional<std::int32_t> port = detail::parseInt32(contracts::TrimSpace(fields[1]));
  if (!detail::isValidHost(host) || !port || !detail::isValidPort(*port)) return refusal(kNodeLineHostPort);
  const Endpoint endpoint{host, *port};
  const LineForm form = lineFormOf(fields);
  if (form == LineForm::kSocks5) return parseSocks5Node(endpoint, fields, keys);
  return parseShadowsocksNode(endpoint, form, fields, keys);
}

// The length of the line at the front of `text` and of the line end after it (0 at the end of the
// text): LF, CR LF and a lone CR each end one line.
std::pair<std::size_t, std::size_t> nextLine(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return {text.size(), 0};
  // CR LF counts as one two-byte ending only when both bytes are present; a CR at the very end of
  // the text is a one-byte ending.
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return {end, crlf ? 2 : 1};
}

}  // namespace

ParsedNodes ParseMany(std::string_view text, std::span<const NodeRecord> existing) {
  KeySet keys;
  // Seeding the keys with the existing list refuses lines that repeat a node already saved, not
  // only repeats within the text.
  for (const NodeRecord& node : existing) keys.insert(detail::nodeKey(node));
  ParsedNodes parsed;
  std::int32_t lineNumber = 0;
  bool more = true;
  while (more) {
    const auto [length, ending] = nextLine(text);
    const std::string_view line = contracts::TrimSpace(text.substr(0, length));
    // Any line ending leaves more set, so text ending in "\n" gives one last empty line, which is
    // counted and skipped.
    more = ending != 0;
    text.remove_prefix(length + ending);
    // Blank lines are counted too, so each error's number matches the line's place in the pasted
    // text.
    ++lineNumber;
    if (line.empty()) continue;
    Result<NodeRecord> node = parseLine(line, keys);
    if (node.ok()) {
      parsed.Nodes.push_back(std::move(node).value());
    } else {
      // The error keeps the trimmed line text beside its 1-based number and the refusal message.
      parsed.Errors.push_back({lineNumber, node.error().message(), std::string(line)});
    }
  }
  return parsed;
}

std::string Serialize(const NodeRecord& node) {
  std::string line = node.Host;
  line += '|';
  line += std::to_string(node.Port);
  line += '|';
  // Shadowsocks nodes are written in marker form with "Shadowsocks" in field 2, which
  // isShadowsocksMarker reads back as the marker; all others write the user name there.
  if (contracts::EqualFoldASCII(contracts::TrimSpace(node.Protocol), contracts::kShadowsocksProtocol)) {
    line += "Shadowsocks|";
    line += node.Method;
  } else {
    line += node.Username;
  }
  line += '|';
  line += node.Password;
  // Without an expiry the line ends after the password, four fields in all, which ParseMany reads
  // as no expiry.
  if (node.ExpiresOn) {
    line += '|';
    line += contracts::String(*node.ExpiresOn);
  }
  return line;
}

}  // namespace talvex::core
