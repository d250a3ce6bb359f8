// The state file's reader: maps the JSON text onto the stored form, member by member.
#include "store/detail/state_decoder.hpp"

#include <array>
#include <charconv>
#include <map>

#include "contracts/dateonly.hpp"
#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "contracts/time.hpp"
#include "store/detail/json_reader.hpp"

namespace talvex::store::detail {

namespace {

using contracts::Error;
using Kind = JsonReader::Kind;

// A key in the case-insensitive form the field names are compared in. Besides ASCII letters, the
// Kelvin sign and the long s fold to "k" and "s", as Unicode case folding has it.
std::string foldKey(std::string_view key) {
  // Each ASCII byte is lower-cased on its own, while a byte from 0x80 up starts a rune that is
  // decoded and copied unchanged, so "PasswordEnc" folds to "passwordenc". Other non-ASCII
  // capitals do not fold and match only when written exactly.
  std::string folded;
  folded.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      ++i;
      continue;
    }
    const contracts::DecodedRune r = contracts::DecodeRune(key.substr(i));
    if (r.rune == 0x212A) {
      folded.push_back('k');
    } else if (r.rune == 0x017F) {
      folded.push_back('s');
    } else {
      // Copying the rune's own bytes keeps the key's text as it was, even where the decoder would
      // have read invalid UTF-8.
      folded.append(key.substr(i, r.size));
    }
    // The step is the decoded rune's size, so a multi-byte sequence is never split.
    i += r.size;
  }
  return folded;
}

// The index of the field a key names in a table of lower-case field names, or -1.
template <std::size_t N>
int fieldIndex(std::string_view key, const std::array<std::string_view, N>& names) {
  // The key is folded once and compared to the table as it stands. Table entries must therefore
  // already be lower case. For example, "LastLatencyMs" becomes "lastlatencyms", which is index 10
  // of kNodeFields.
  const std::string folded = foldKey(key);
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == folded) return static_cast<int>(i);
  }
  return -1;
}

// Gives the JSON kind's name for the type error text. mismatch never passes kInvalid here, so the
// fallback is only for completeness.
std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
    case Kind::kInvalid: break;
  }
  return "invalid";
}

// Reads the whole text even after a value of the wrong type, so that the outcome is decided in the
// file's traditional order: a syntax error anywhere first, then a date or time that does not read,
// then the first value of the wrong type.
class Decoder {
 public:
  explicit Decoder(std::string_view json) : r_(json) {}

  // The reader's own error wins because it is checked first. Of the rest, only the first fatal and
  // the first type error were kept, and Finish reports them in that order.
  contracts::Status Finish() {
    r_.Finish();
    if (r_.failed()) return r_.error();
    if (fatal_) return *fatal_;
    if (typeError_) return *typeError_;
    return {};
  }

  // A null token is read and discarded, so the walk moves past it and `out` keeps the zero value
  // the caller started from.
  void String(std::string& out, std::string_view field) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    // mismatch also moves past the wrong value, so the members after it are still read and any
    // later syntax or date error can still be found.
    if (kind != Kind::kString) return mismatch(kind, field, "string");
    out = r_.ReadString();
  }

  void Bool(bool& out, std::string_view field) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kBool) return mismatch(kind, field, "bool");
    out = r_.ReadBool();
  }

  // Integers only, within 32 bits: "1.0", "1e3" and 2147483648 are values of the wrong type.
  void Int32(std::int32_t& out, std::string_view field) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kNumber) return mismatch(kind, field, "int");
    const std::string_view literal = r_.ReadNumber();
    std::int32_t value = 0;
    // from_chars into an int32 fails with an error code for 2147483648. It stops early at "." or
    // "e", so "1.0" leaves `end` at the dot and the end check below catches it.
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (ec != std::errc() || end != literal.data() + literal.size()) {
      // The literal was already read, so this is reported directly instead of through mismatch.
      // `out` keeps its value.
      return typeMismatch(contracts::Format("number %s", literal), field, "int");
    }
    out = value;
  }

  // After a type error `out` holds 0 rather than nothing. That value never reaches the caller,
  // because Finish then fails.
  void OptionalInt32(std::optional<std::int32_t>& out, std::string_view field) {
    if (r_.Peek() == Kind::kNull) {
      out.reset();
      return r_.ReadNull();
    }
    std::int32_t value = 0;
    Int32(value, field);
    out = value;
  }

  // Text that ParseRFC3339 rejects is fatal, not a type error. It therefore outranks any
  // wrong-typed value, wherever that value appears in the file.
  void Time(contracts::Time& out, std::string_view field) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kString) return mismatch(kind, field, "time");
    auto parsed = contracts::ParseRFC3339(r_.ReadString());
    if (!parsed.ok()) return setFatal(std::move(parsed).error());
    out = *parsed;
  }

  void OptionalTime(std::optional<contracts::Time>& out, std::string_view field) {
    if (r_.Peek() == Kind::kNull) {
      out.reset();
      return r_.ReadNull();
    }
    contracts::Time value;
    Time(value, field);
    out = value;
  }

  // null and "" both mean "no date": a file holding "" must not turn into a zero date that could
  // never be read back.
  void OptionalDate(std::optional<contracts::DateOnly>& out, std::string_view field) {
    const Kind kind = r_.Peek();
    // The target is reset before the kind is checked, so a wrong-typed value also leaves no date.
    out.reset();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kString) return mismatch(kind, field, "date");
    const std::string text = r_.ReadString();
    if (text.empty()) return;
    auto parsed = contracts::ParseDateOnly(text);
    if (!parsed.ok()) return setFatal(std::move(parsed).error());
    out = *parsed;
  }

  // Clearing first makes a null list read as empty. A null element stays as an empty string,
  // because String leaves the new element untouched.
  void Strings(std::vector<std::string>& out, std::string_view field) {
    out.clear();
    Array(field, "[]string", [&] {
      out.emplace_back();
      String(out.back(), field);
    });
  }

  // Null gives an absent list, while [] gives a present, empty one. The encoder writes these two
  // cases differently.
  void OptionalStrings(std::optional<std::vector<std::string>>& out, std::string_view field) {
    if (r_.Peek() == Kind::kNull) {
      out.reset();
      return r_.ReadNull();
    }
    out.emplace();
    Strings(*out, field);
  }

  // Calls `element()` for each element; null leaves the target as it is (the caller cleared it).
  template <class Element>
  void Array(std::string_view field, std::string_view type, Element element) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kArray) return mismatch(kind, field, type);
    // Each call to `element` must take exactly one value from the reader, or the array's elements
    // would fall out of step.
    r_.BeginArray();
    while (r_.NextElement()) {
      element();
    }
  }

  // Calls `member(index)` for each member whose key names a field of `names`, in file order, so a
  // later spelling of a key wins; other members are skipped; null leaves the target as it is.
  template <std::size_t N, class Member>
  void Object(const std::array<std::string_view, N>& names, std::string_view field, Member member) {
    const Kind kind = r_.Peek();
    if (kind == Kind::kNull) return r_.ReadNull();
    if (kind != Kind::kObject) return mismatch(kind, field, "object");
    r_.BeginObject();
    // Keys are matched through foldKey. Skip moves past the value of an unknown key, and `member`
    // must read exactly one value.
    while (const std::optional<std::string> key = r_.NextKey()) {
      const int index = fieldIndex(*key, names);
      if (index < 0) {
        r_.Skip();
        continue;
      }
      member(index);
    }
  }

  // Calls `entry(key)` for each member, keys taken exactly.
  template <class Entry>
  void Map(Entry entry) {
    // The kind is not checked here, so the caller must already have peeked an object.
    r_.BeginObject();
    while (const std::optional<std::string> key = r_.NextKey()) {
      entry(*key);
    }
  }

  // These forward to the reader so the free functions below can handle null and wrong kinds for
  // optional nested objects, which Object alone cannot tell apart.
  Kind Peek() { return r_.Peek(); }
  void ReadNull() { r_.ReadNull(); }
  void Mismatch(Kind kind, std::string_view field, std::string_view type) { mismatch(kind, field, type); }

 private:
  // A number is consumed here so its literal can be quoted. For example, 8.5 for the port gives
  // "json: cannot unmarshal number 8.5 into field nodes.port of type int".
  void mismatch(Kind kind, std::string_view field, std::string_view type) {
    if (kind == Kind::kInvalid) return;  // a syntax error, already recorded
    if (kind == Kind::kNumber) {
      return typeMismatch(contracts::Format("number %s", r_.ReadNumber()), field, type);
    }
    r_.Skip();
    typeMismatch(std::string(kindName(kind)), field, type);
  }

  void typeMismatch(const std::string& what, std::string_view field, std::string_view type) {
    // Only the first type mismatch in file order is kept; later ones are still read past but
    // dropped.
    if (!typeError_) {
      typeError_.emplace(contracts::Format("json: cannot unmarshal %s into field %s of type %s", what, field, type));
    }
  }

  void setFatal(Error error) {
    if (!fatal_) fatal_.emplace(std::move(error));
  }

  JsonReader r_;
  // The first date or time that failed to parse.
  std::optional<Error> fatal_;
  std::optional<Error> typeError_;
};

// Positions must match the case numbers in readNode. Index 15, "lastcheckedat", is reached through
// `default`.
constexpr std::array<std::string_view, 16> kNodeFields = {
    "id",       "enabled",    "host",          "port",       "username", "passwordenc",
    "region",   "expireson",  "simulatornumbers", "macaddress", "lastlatencyms", "lasthealth",
    "protocol", "method",     "udpcapable",    "lastcheckedat",
};

void readNode(Decoder& d, PersistedNode& n) {
  d.Object(kNodeFields, "nodes", [&](int index) {
    switch (index) {
      case 0: return d.String(n.ID, "nodes.id");
      case 1: return d.Bool(n.Enabled, "nodes.enabled");
      case 2: return d.String(n.Host, "nodes.host");
      case 3: return d.Int32(n.Port, "nodes.port");
      case 4: return d.String(n.Username, "nodes.username");
      case 5: return d.String(n.PasswordEnc, "nodes.passwordEnc");
      case 6: return d.String(n.Region, "nodes.region");
      case 7: return d.OptionalDate(n.ExpiresOn, "nodes.expiresOn");
      case 8: return d.String(n.SimulatorNumbers, "nodes.simulatorNumbers");
      case 9: return d.String(n.MacAddress, "nodes.macAddress");
      case 10: return d.OptionalInt32(n.LastLatencyMs, "nodes.lastLatencyMs");
      case 11: return d.String(n.LastHealth, "nodes.lastHealth");
      case 12: return d.String(n.Protocol, "nodes.protocol");
      case 13: return d.String(n.Method, "nodes.method");
      case 14: return d.Int32(n.UdpCapable, "nodes.udpCapable");
      default: return d.OptionalTime(n.LastCheckedAt, "nodes.lastCheckedAt");
    }
  });
}

// A null list leaves no nodes. An element that is null or not an object still adds a zero-valued
// node, which the type error then makes irrelevant.
void readNodes(Decoder& d, std::vector<PersistedNode>& nodes) {
  nodes.clear();
  d.Array("nodes", "[]node", [&] {
    nodes.emplace_back();
    readNode(d, nodes.back());
  });
}

constexpr std::array<std::string_view, 2> kVMRuleFields = {"vmid", "nodeid"};

void readVMRules(Decoder& d, std::vector<contracts::VMRule>& rules) {
  rules.clear();
  d.Array("settings.vmRules", "[]VMRule", [&] {
    // The rule is added before its object is read, so a null element becomes an empty rule in the
    // list.
    contracts::VMRule& rule = rules.emplace_back();
    d.Object(kVMRuleFields, "settings.vmRules", [&](int index) {
      if (index == 0) return d.String(rule.VMID, "settings.vmRules.vmId");
      d.String(rule.NodeID, "settings.vmRules.nodeId");
    });
  });
}

constexpr std::array<std::string_view, 3> kNetworkResultFields = {"ok", "message", "configuredat"};

// The keys of this table are VM IDs, matched exactly; a repeated ID keeps its last value.
void readNetworkResults(Decoder& d, std::optional<std::map<std::string, contracts::VMNetworkResult>>& results) {
  // Null gives no table, while any object gives a present table, even an empty one. Map runs only
  // once an object has been seen.
  const Kind kind = d.Peek();
  if (kind == Kind::kNull) {
    results.reset();
    return d.ReadNull();
  }
  if (kind != Kind::kObject) return d.Mismatch(kind, "settings.vmNetworkResults", "map");
  results.emplace();
  d.Map([&](const std::string& vmID) {
    // Each entry starts from a fresh zero result, so missing members stay zero, and assignment
    // below overwrites an earlier entry with the same ID.
    contracts::VMNetworkResult r;
    d.Object(kNetworkResultFields, "settings.vmNetworkResults", [&](int index) {
      switch (index) {
        case 0: return d.Bool(r.OK, "settings.vmNetworkResults.ok");
        case 1: return d.String(r.Message, "settings.vmNetworkResults.message");
        // This is Time, not OptionalTime, so null here leaves the zero time.
        default: return d.Time(r.ConfiguredAt, "settings.vmNetworkResults.configuredAt");
      }
    });
    (*results)[vmID] = std::move(r);
  });
}

constexpr std::array<std::string_view, 6> kPlacementFields = {"x", "y", "width", "height", "monitor", "maximized"};

void readPlacement(Decoder& d, std::optional<contracts::WindowPlacement>& placement) {
  const Kind kind = d.Peek();
  if (kind == Kind::kNull) {
    placement.reset();
    return d.ReadNull();
  }
  if (kind != Kind::kObject) return d.Mismatch(kind, "settings.windowPlacement", "WindowPlacement");
  // Emplacing makes an object with no known keys still count as a placement, with every field at
  // zero.
  contracts::WindowPlacement& p = placement.emplace();
  d.Object(kPlacementFields, "settings.windowPlacement", [&](int index) {
    switch (index) {
      case 0: return d.Int32(p.X, "settings.windowPlacement.x");
      case 1: return d.Int32(p.Y, "settings.windowPlacement.y");
      case 2: return d.Int32(p.Width, "settings.windowPlacement.width");
      case 3: return d.Int32(p.Height, "settings.windowPlacement.height");
      case 4: return d.String(p.Monitor, "settings.windowPlacement.monitor");
      default: return d.Bool(p.Maximized, "settings.windowPlacement.maximized");
    }
  });
}

// Positions must match the case numbers in readSettings. Index 15, "windowplacement", is the
// `default`.
constexpr std::array<std::string_view, 16> kSettingsFields = {
    "mode",     "windowspernode",   "blocklocalip",  "startuiwithwindows", "customprocessnames",
    "bindingprocessnames", "isactive", "subprocessindependentip", "remotedns", "vmrules",
    "vmsubnet", "vmgatewayenabled", "vmexcludedids", "vmnetworkresults", "virtualhardwaredisabled",
    "windowplacement",
};

void readSettings(Decoder& d, contracts::ProfileSettings& s) {
  d.Object(kSettingsFields, "settings", [&](int index) {
    switch (index) {
      case 0: {
        // The enum goes through an int32 copy, so null or a wrong type leaves the current Mode
        // unchanged.
        auto mode = static_cast<std::int32_t>(s.Mode);
        d.Int32(mode, "settings.mode");
        s.Mode = static_cast<contracts::ProxyMode>(mode);  // not validated: any stored number stays
        return;
      }
      case 1: return d.Int32(s.WindowsPerNode, "settings.windowsPerNode");
      case 2: return d.Bool(s.BlockLocalIP, "settings.blockLocalIp");
      case 3: return d.Bool(s.StartUIWithWindows, "settings.startUiWithWindows");
      case 4: return d.Strings(s.CustomProcessNames, "settings.customProcessNames");
      case 5: return d.OptionalStrings(s.BindingProcessNames, "settings.bindingProcessNames");
      case 6: return d.Bool(s.IsActive, "settings.isActive");
      case 7: return d.Bool(s.SubprocessIndependentIP, "settings.subprocessIndependentIp");
      case 8: return d.Bool(s.RemoteDNS, "settings.remoteDns");
      case 9: return readVMRules(d, s.VMRules);
      case 10: return d.String(s.VMSubnet, "settings.vmSubnet");
      case 11: return d.Bool(s.VMGatewayEnabled, "settings.vmGatewayEnabled");
      case 12: return d.Strings(s.VMExcludedIDs, "settings.vmExcludedIds");
      case 13: return readNetworkResults(d, s.VMNetworkResults);
      case 14: return d.Bool(s.VirtualHardwareDisabled, "settings.virtualHardwareDisabled");
      default: return readPlacement(d, s.WindowPlacement);
    }
  });
}

constexpr std::array<std::string_view, 4> kStateFields = {"version", "savedat", "nodes", "settings"};

// A top-level null, seen by Object, leaves the whole zero-valued state as it was.
void readState(Decoder& d, PersistedState& state) {
  d.Object(kStateFields, "state", [&](int index) {
    switch (index) {
      case 0: return d.Int32(state.Version, "version");
      case 1: return d.String(state.SavedAt, "savedAt");
      case 2: return readNodes(d, state.Nodes);
      default: return readSettings(d, state.Settings);
    }
  });
}

}  // namespace

// Finish must come after the whole walk, because errors are only collected while reading and are
// ranked at the end.
contracts::Result<PersistedState> decodeState(std::string_view json) {
  Decoder d(json);
  PersistedState state;
  readState(d, state);
  if (contracts::Status st = d.Finish(); !st.ok()) return std::move(st).error();
  return state;
}

// Field names in messages still carry the "settings." prefix, even though the settings object is
// the top level here.
contracts::Result<contracts::ProfileSettings> decodeSettings(std::string_view json) {
  Decoder d(json);
  contracts::ProfileSettings settings;
  readSettings(d, settings);
  if (contracts::Status st = d.Finish(); !st.ok()) return std::move(st).error();
  return settings;
}

}  // namespace talvex::store::detail
