/*
 * Parses the filter subset into a flat vector of nodes and evaluates it against fields decoded
 * once per packet. FilterParser reads one token ahead and pushes each And or Or node after both of
 * its operands, so the last node is the root where Filter::Matches starts. ReadPacketFields takes
 * the IPv4 header and the TCP or UDP ports into PacketFields. eval then walks node indices
 * recursively, and a test of a field the packet lacks is false. Parsing keeps only the first
 * error: every later step checks `error_` and returns node index 0.
 */
#include "vmgw/standin/filter.hpp"

#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>

#include "vmgw/standin/errors.hpp"

namespace talvex::vmgw::standin {
namespace {

// IP protocol numbers, as found in the IPv4 protocol byte and the IPv6 next-header byte.
constexpr std::uint8_t kProtoTcp = 6;
constexpr std::uint8_t kProtoUdp = 17;
// Deep enough for any filter a person writes; a bound keeps hostile nesting off the stack.
constexpr int kMaxNesting = 64;
// Matching recurses along a chain of and/or, so the chain is bounded too.
constexpr std::size_t kMaxNodes = 4096;

// Network byte order: bytes 0x01 0xBB give 443. The caller guarantees both bytes are in range.
std::uint16_t be16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::uint32_t{be16(bytes, offset)} << 16 | be16(bytes, offset + 2);
}

// TCP needs its 20-byte minimum header and UDP 8 bytes. If the packet is shorter, neither flag is
// set, so every port test on it is false. Both headers start with source port then destination
// port.
void readPorts(std::span<const std::uint8_t> packet, std::size_t offset, std::uint8_t protocol,
               PacketFields& fields) {
  const std::size_t headerLength = protocol == kProtoTcp ? 20 : 8;
  if (packet.size() < offset + headerLength) return;
  fields.tcp = protocol == kProtoTcp;
  fields.udp = protocol == kProtoUdp;
  fields.srcPort = be16(packet, offset);
  fields.dstPort = be16(packet, offset + 2);
}

struct FieldName {
  std::string_view name;
  Filter::Field field;
  // A `max` of 0 also marks the bare tests that take no operator.
  std::uint32_t max;  // the largest value the field can hold; 0 for the bare protocol tests
  bool address;
};
// Names are lowercase because parseTest compares them with the lowercased token.
constexpr std::array<FieldName, 10> kFields{{
    {"ip", Filter::Field::Ip, 0, false},
    {"tcp", Filter::Field::Tcp, 0, false},
    {"udp", Filter::Field::Udp, 0, false},
    {"ip.srcaddr", Filter::Field::IpSrcAddr, 0xFFFFFFFFu, true},
    {"ip.dstaddr", Filter::Field::IpDstAddr, 0xFFFFFFFFu, true},
    {"ip.protocol", Filter::Field::IpProtocol, 0xFFu, false},
    {"tcp.srcport", Filter::Field::TcpSrcPort, 0xFFFFu, false},
    {"tcp.dstport", Filter::Field::TcpDstPort, 0xFFFFu, false},
    {"udp.srcport", Filter::Field::UdpSrcPort, 0xFFFFu, false},
    {"udp.dstport", Filter::Field::UdpDstPort, 0xFFFFu, false},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool wordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
}

// Decimal digits only, at most `max`.
std::optional<std::uint32_t> decimal(std::string_view text, std::uint32_t max) {
  // At most ten digits fit a uint64, so the accumulation below cannot overflow. "4294967296"
  // (2^32) is refused for any `max`, while "00080" reads as 80.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// a.b.c.d, each part decimal 0..255.
std::optional<std::uint32_t> dotted(std::string_view text) {
  std::uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto octet = decimal(text.substr(0, dot), 255);
    if (!octet) return std::nullopt;
    value = value << 8 | *octet;
    text = part < 3 ? text.substr(dot + 1) : std::string_view{};
  }
  return value;
}

}  // namespace

PacketFields ReadPacketFields(std::span<const std::uint8_t> packet) {
  PacketFields fields;
  if (packet.empty()) return fields;
  // The version is the high nibble of the first byte.
  const int version = packet[0] >> 4;
  if (version == 6) {
    // Only a transport header right after the fixed header counts; extension headers are not read.
    if (packet.size() < 40) return fields;
    // The next-header byte; IPv6 leaves `ipv4` false, so ip.* tests fail while port tests can
    // still match.
    const std::uint8_t next = packet[6];
    if (next == kProtoTcp || next == kProtoUdp) readPorts(packet, 40, next, fields);
    return fields;
  }
  if (version != 4 || packet.size() < 20) return fields;
  // The low nibble counts 32-bit words: 0x45 gives 20 bytes and 0x46 gives 24 (options included).
  const std::size_t headerLength = std::size_t{packet[0] & 0x0Fu} * 4;
  if (headerLength < 20 || headerLength > packet.size()) return fields;
  fields.ipv4 = true;
  fields.protocol = packet[9];
  fields.srcAddr = be32(packet, 12);
  fields.dstAddr = be32(packet, 16);
  // The low 13 bits are the fragment offset. A nonzero value means a later fragment, which carries
  // no transport header, so its ports are not read.
  const bool laterFragment = (be16(packet, 6) & 0x1FFF) != 0;
  if (!laterFragment && (fields.protocol == kProtoTcp || fields.protocol == kProtoUdp)) {
    readPorts(packet, headerLength, fields.protocol, fields);
  }
  return fields;
}

// Recursive descent over the text, one token of look-ahead:
//   or := and ("or" and)*    and := primary ("and" primary)*    primary := "(" or ")" | test
//   test := "ip" | "tcp" | "udp" | field op value
class FilterParser {
 public:
  // Tokens are views into `text`, which must outlive the parser; Parse uses it only within the
  // call.
  explicit FilterParser(std::string_view text) : text_(text) {}

  contracts::Result<Filter> parse() {
    next();
    parseOr(0);
    // Text left after a whole expression is refused at its first token: "tcp udp" fails at the
    // offset of "udp".
    if (!error_ && token_.kind != Token::Kind::End) fail(token_.offset, "多余的内容");
    if (error_) return *error_;
    return Filter(std::move(nodes_));
  }

 private:
  struct Token {
    enum class Kind { End, Word, Op, Open, Close, Bad } kind = Kind::End;
    std::string_view text;
    std::size_t offset = 0;
  };

  void next() {
    std::size_t i = pos_;
    while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i])) != 0) ++i;
    // An End token's offset is the end of the text after trailing spaces, which is where a
    // "missing" error points.
    token_ = Token{Token::Kind::End, {}, i};
    if (i >= text_.size()) {
      pos_ = i;
      return;
    }
    const char c = text_[i];
    std::size_t end = i + 1;
    if (c == '(') {
      token_.kind = Token::Kind::Open;
    } else if (c == ')') {
      token_.kind = Token::Kind::Close;
    } else if (c == '=' || c == '!' || c == '<' || c == '>') {
      // Only a following '=' makes a two-character operator: "<>" becomes "<" then ">", and a lone
      // "=" or "!" is an Op token that comparison refuses.
      if (end < text_.size() && text_[end] == '=') ++end;
      token_.kind = Token::Kind::Op;
    } else if (wordChar(c)) {
      while (end < text_.size() && wordChar(text_[end])) ++end;
      token_.kind = Token::Kind::Word;
    } else {
      token_.kind = Token::Kind::Bad;
    }
    token_.text = text_.substr(i, end - i);
    pos_ = end;
  }

  // Returns 0 so callers can return it in place of a node index; the offset becomes the error's
  // detail.
  std::uint32_t fail(std::size_t offset, std::string_view what) {
    if (!error_) {
      std::string message = "过滤条件无效（位置 " + std::to_string(offset) + "）：" + std::string(what);
      if (offset < text_.size()) message += "：\"" + std::string(text_.substr(offset, 24)) + "\"";
      error_.emplace(std::move(message), kCodeFilterSyntax, static_cast<int>(offset));
    }
    return 0;
  }

  std::uint32_t add(Filter::Node node) {
    // The cap bounds both memory and eval's recursion along a long and/or chain.
    if (nodes_.size() >= kMaxNodes) return fail(token_.offset, "条件过多");
    nodes_.push_back(node);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  bool keyword(std::string_view word) const {
    return token_.kind == Token::Kind::Word && lower(token_.text) == word;
  }

  // Left-associative. Calling parseAnd for each operand makes "and" bind tighter: "a or b and c"
  // builds Or(a, And(b, c)).
  std::uint32_t parseOr(int depth) {
    std::uint32_t left = parseAnd(depth);
    while (!error_ && keyword("or")) {
      next();
      const std::uint32_t right = parseAnd(depth);
      left = add({Filter::Node::Kind::Or, {}, {}, 0, left, right});
    }
    return left;
  }

  std::uint32_t parseAnd(int depth) {
    std::uint32_t left = parsePrimary(depth);
    while (!error_ && keyword("and")) {
      next();
      const std::uint32_t right = parsePrimary(depth);
      left = add({Filter::Node::Kind::And, {}, {}, 0, left, right});
    }
    return left;
  }

  std::uint32_t parsePrimary(int depth) {
    if (error_) return 0;
    if (token_.kind == Token::Kind::Open) {
      // Depth grows only at '(', so the 65th nested parenthesis is refused.
      if (depth >= kMaxNesting) return fail(token_.offset, "括号嵌套过深");
      next();
      const std::uint32_t inner = parseOr(depth + 1);
      if (error_) return 0;
      if (token_.kind != Token::Kind::Close) return fail(token_.offset, "缺少右括号");
      next();
      return inner;
    }
    return parseTest();
  }

  std::uint32_t parseTest() {
    if (token_.kind == Token::Kind::End) return fail(token_.offset, "缺少条件");
    if (token_.kind != Token::Kind::Word) return fail(token_.offset, "此处应为字段");
    // Keywords are refused as field names, so "tcp and and udp" fails at the second "and".
    if (keyword("and") || keyword("or")) return fail(token_.offset, "此处应为字段");
    const std::string name = lower(token_.text);
    const FieldName* field = nullptr;
    for (const FieldName& candidate : kFields) {
      if (candidate.name == name) field = &candidate;
    }
    if (field == nullptr) return fail(token_.offset, "不支持的字段");
    next();
    if (field->max == 0) {
      // A bare test takes no operator: "tcp == 1" is refused here.
      if (token_.kind == Token::Kind::Op) return fail(token_.offset, "此字段不能比较");
      return add({Filter::Node::Kind::Test, field->field, Filter::Op::Present, 0, 0, 0});
    }
    if (token_.kind != Token::Kind::Op) return fail(token_.offset, "缺少比较运算符");
    const auto op = comparison(token_.text);
    if (!op) return fail(token_.offset, "不支持的运算符");
    next();
    if (token_.kind != Token::Kind::Word) return fail(token_.offset, "缺少取值");
    std::optional<std::uint32_t> value = decimal(token_.text, field->max);
    if (!value && field->address && token_.text.find('.') != std::string_view::npos) value = dotted(token_.text);
    if (!value) return fail(token_.offset, "取值无效");
    next();
    return add({Filter::Node::Kind::Test, field->field, *op, *value, 0, 0});
  }

  static std::optional<Filter::Op> comparison(std::string_view text) {
    if (text == "==") return Filter::Op::Eq;
    if (text == "!=") return Filter::Op::Ne;
    if (text == "<") return Filter::Op::Lt;
    if (text == "<=") return Filter::Op::Le;
    if (text == ">") return Filter::Op::Gt;
    if (text == ">=") return Filter::Op::Ge;
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  Token token_;
  std::vector<Filter::Node> nodes_;
  std::optional<contracts::Error> error_;
};

contracts::Result<Filter> Filter::Parse(std::string_view text) { return FilterParser(text).parse(); }

bool Filter::Matches(const PacketFields& fields) const {
  // The root is the last node. A successful parse always adds at least one node, so the empty
  // check covers only a Filter holding no nodes.
  return !nodes_.empty() && eval(static_cast<std::uint32_t>(nodes_.size() - 1), fields);
}

bool Filter::eval(std::uint32_t index, const PacketFields& fields) const {
  const Node& node = nodes_[index];
  // Recursion follows the node indices, and && and || stop at the first operand that decides.
  if (node.kind == Node::Kind::And) return eval(node.left, fields) && eval(node.right, fields);
  if (node.kind == Node::Kind::Or) return eval(node.left, fields) || eval(node.right, fields);

  bool present = false;
  std::uint32_t actual = 0;
  switch (node.field) {
    case Field::Ip: return fields.ipv4;
    case Field::Tcp: return fields.tcp;
    case Field::Udp: return fields.udp;
    case Field::IpSrcAddr: present = fields.ipv4; actual = fields.srcAddr; break;
    case Field::IpDstAddr: present = fields.ipv4; actual = fields.dstAddr; break;
    case Field::IpProtocol: present = fields.ipv4; actual = fields.protocol; break;
    case Field::TcpSrcPort: present = fields.tcp; actual = fields.srcPort; break;
    case Field::TcpDstPort: present = fields.tcp; actual = fields.dstPort; break;
    case Field::UdpSrcPort: present = fields.udp; actual = fields.srcPort; break;
    case Field::UdpDstPort: present = fields.udp; actual = fields.dstPort; break;
  }
  // A missing field makes every comparison false, != included.
  if (!present) return false;
  switch (node.op) {
    case Op::Present: return true;
    case Op::Eq: return actual == node.value;
    case Op::Ne: return actual != node.value;
    case Op::Lt: return actual < node.value;
    case Op::Le: return actual <= node.value;
    case Op::Gt: return actual > node.value;
    case Op::Ge: return actual >= node.value;
  }
  // Reached only for an op value outside the enumerators.
  return false;
}

}  // namespace talvex::vmgw::standin
