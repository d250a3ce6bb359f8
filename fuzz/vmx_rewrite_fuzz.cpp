// Fuzzes the .vmx card rewrite. Any text must rewrite without a crash; the rewritten text must read
// back with the wanted card settings, keep its card, and a second rewrite must change nothing, or
// the configuration would write a file that fails its own check or changes on every run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vm/detail/nic_settings.hpp"
#include "vm/detail/vmx_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvex::vm::detail;
  if (size < 1) return 0;
  // The first byte picks the VMnet, whether a MAC is set and the line end.
  const int vmnet = data[0] & 0x1F;
  const std::string mac = (data[0] & 0x20) ? "00:50:56:2A:00:05" : "";
  const std::string_view lineEnd = (data[0] & 0x40) ? "\r\n" : "\n";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const int card = pickVMXNICIndex(text);
  const VMXRewrite first = setVMXKeysInPlace(text, vmxNetworkSettings(card, vmnet, mac), lineEnd);
  if (pickVMXNICIndex(first.text) != card) __builtin_trap();  // the card moved
  const auto settings = parseVMXLines(first.text);
  for (const VMXKV& wanted : vmxNetworkSettings(card, vmnet, mac)) {
    std::string key = wanted.Key;
    for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto found = settings.find(key);
    if (found == settings.end() || found->second != wanted.Value) __builtin_trap();  // read-back fails
  }
  const VMXRewrite second = setVMXKeysInPlace(first.text, vmxNetworkSettings(card, vmnet, mac), lineEnd);
  if (second.changed || second.text != first.text) __builtin_trap();  // not settled after one rewrite
  return 0;
}
