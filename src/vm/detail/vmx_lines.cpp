// .vmx settings, the card index and the card's MAC.
#include "vm/detail/vmx_lines.hpp"

#include <charconv>
#include <optional>

#include "contracts/text.hpp"
#include "vm/detail/vm_patterns.hpp"

namespace talvex::vm::detail {
namespace {

constexpr std::string_view kEthernet = "ethernet";

// N of a key "ethernetN.<rest>" (N decimal digits), with the rest; none for any other key. Nine
// digits at most, so N stays an int.
struct CardKey {
  int index;
  std::string_view rest;
};
std::optional<CardKey> cardKey(std::string_view key) {
  if (!key.starts_with(kEthernet)) return std::nullopt;
  std::string_view tail = key.substr(kEthernet.size());
  const std::size_t dot = tail.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9) return std::nullopt;
  for (char c : tail.substr(0, dot)) {
    if (!contracts::IsASCIIDigit(c)) return std::nullopt;
  }
  int index = 0;
  const auto [end, error] = std::from_chars(tail.data(), tail.data() + dot, index);
  if (error != std::errc() || end != tail.data() + dot) return std::nullopt;
  return CardKey{index, tail.substr(dot + 1)};
}

std::string cardSetting(const std::map<std::string, std::string>& settings, int index, std::string_view name) {
  const auto found = settings.find("ethernet" + std::to_string(index) + "." + std::string(name));
  return found == settings.end() ? std::string() : found->second;
}

}  // namespace

std::map<std::string, std::string> parseVMXLines(std::string_view text) {
  std::map<std::string, std::string> settings;
  for (std::string_view line : contracts::Split(text, "\n")) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = contracts::TrimSpace(line);
    if (line.starts_with('#')) continue;
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) continue;
    std::string key = contracts::ToLowerASCII(contracts::TrimSpace(line.substr(0, equals)));
    settings[std::move(key)] = std::string(contracts::TrimChars(contracts::TrimSpace(line.substr(equals + 1)), "\""));
  }
  return settings;
}

int pickVMXNICIndex(const std::map<std::string, std::string>& settings) {
  std::optional<int> present;
  std::optional<int> any;
  for (const auto& [key, value] : settings) {
    const std::optional<CardKey> card = cardKey(key);
    if (!card) continue;
    if (!any || card->index < *any) any = card->index;
    // The key must read back as "ethernet%d.present", so "ethernet01.present" is no card 1.
    const bool canonical = key == "ethernet" + std::to_string(card->index) + ".present";
    if (canonical && contracts::EqualFoldASCII(value, "TRUE") && (!present || card->index < *present)) {
      present = card->index;
    }
  }
  return present.value_or(any.value_or(0));
}

int pickVMXNICIndex(std::string_view text) { return pickVMXNICIndex(parseVMXLines(text)); }

std::string vmxMac(std::string_view text) {
  const std::map<std::string, std::string> settings = parseVMXLines(text);
  const int card = pickVMXNICIndex(settings);
  const std::string address = cardSetting(settings, card, "address");
  const std::string generated = cardSetting(settings, card, "generatedaddress");
  // The configuration writes a static address beside the generated one VMware left behind; the
  // static one is what the guest uses.
  std::string mac;
  if (contracts::EqualFoldASCII(cardSetting(settings, card, "addresstype"), "static")) {
    mac = address;
  } else {
    mac = generated.empty() ? address : generated;
  }
  return isVMXMacText(mac) ? contracts::ToUpperASCII(mac) : std::string();
}

}  // namespace talvex::vm::detail
