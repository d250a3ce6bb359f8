// Rule records, built field by field into a zeroed record.
#include "nfapi/rules.hpp"

#include <algorithm>
#include <cstring>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "nfapi/errors.hpp"

namespace talvex::nfapi {

namespace {

// Compares names ignoring ASCII case only, so "VM.EXE" and "vm.exe" count as one name. Names that
// differ only in the case of non-ASCII letters stay distinct.
bool seenFold(const std::vector<std::string_view>& seen, std::string_view name) {
  return std::any_of(seen.begin(), seen.end(),
                     [name](std::string_view other) { return contracts::EqualFoldASCII(other, name); });
}

}  // namespace

RuleRecord MakeRule(std::int32_t protocol, std::uint8_t direction, std::uint16_t addressFamily,
                    std::uint32_t filteringFlag, std::string_view processName, std::uint32_t processId) {
  RuleRecord rule;
  // Zeroing first makes every field not set below mean "any". It also keeps the unused tail of
  // processName zero, which terminates the name.
  std::memset(&rule, 0, sizeof rule);
  rule.protocol = protocol;
  rule.processId = processId;
  rule.direction = direction;
  rule.addressFamily = addressFamily;
  rule.filteringFlag = filteringFlag;

  const std::string_view trimmed = contracts::TrimSpace(processName);
  if (trimmed.empty()) {
    return rule;
  }
  // A name "vm.exe" becomes "*vm.exe"; a name already starting with '*' is kept as it is.
  std::u16string name = contracts::Utf8ToUtf16(trimmed);
  if (name.front() != u'*') {
    name.insert(name.begin(), u'*');
  }
  // The copy is capped at 259 units so the last unit keeps its zero from the memset. A longer name
  // is cut short, not rejected.
  const std::size_t units = std::min(name.size(), kRuleNameUnits - 1);
  // The field is packed at an odd offset: copy bytes rather than write through a char16_t pointer.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&rule) + offsetof(RuleRecord, processName), name.data(),
              units * sizeof(char16_t));
  return rule;
}

RuleBlock RuleBytes(const RuleRecord& rule) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(&rule);
  return RuleBlock(first, first + sizeof rule);
}

RuleBlock BuildTCPRules() {
  // Family 0, process ID 0 and an empty name all mean "any", so this one rule asks for every
  // outgoing TCP connect.
  return RuleBytes(MakeRule(kProtocolTCP, kDirectionOutgoing, 0, kFilterIndicateConnectRequests, "", 0));
}

RuleBlock BuildVMProcessRules(std::span<const std::string> processNames) {
  RuleBlock block;
  std::vector<std::string_view> seen;
  for (const std::string& raw : processNames) {
    const std::string_view name = contracts::TrimSpace(raw);
    // Blank names and case-insensitive repeats are skipped. `seen` holds views into
    // `processNames`, which outlives the loop.
    if (name.empty() || seenFold(seen, name)) {
      continue;
    }
    seen.push_back(name);
    const RuleBlock rule =
        RuleBytes(MakeRule(kProtocolTCP, kDirectionOutgoing, 0, kFilterIndicateConnectRequests, name, 0));
    block.insert(block.end(), rule.begin(), rule.end());
  }
  // When no name is usable, the block falls back to the catch-all rule, so an empty list watches
  // every process rather than none.
  if (block.empty()) {
    return BuildTCPRules();
  }
  return block;
}

contracts::Result<std::size_t> CountRules(std::span<const std::uint8_t> block) {
  // For example, 1206 bytes gives 2 rules, while 604 bytes fails because it leaves 1 byte over.
  if (block.size() % kRuleRecordSize != 0) {
    return contracts::Errorf(kRuleLengthFormat, block.size(), kRuleRecordSize);
  }
  return block.size() / kRuleRecordSize;
}

}  // namespace talvex::nfapi
