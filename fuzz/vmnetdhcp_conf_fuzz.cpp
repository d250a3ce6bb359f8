// Fuzzes the readers and editors of VMware's "vmnetdhcp.conf". Any text must give blocks whose
// offsets point at their braces, and an edit applied to its own result must change nothing: the
// one-click set-up runs again and again over the same file and must not keep rewriting it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/detail/dhcp_options.hpp"
#include "vm/detail/dhcp_reservation.hpp"
#include "vm/detail/vmnet_adapters.hpp"
#include "vm/detail/vmnet_dhcp.hpp"

namespace {

using namespace talvex::vm::detail;

void checkBlocks(std::string_view text) {
  std::size_t previous = 0;
  bool first = true;
  for (const SubnetBlock& block : subnetBlocks(text)) {
    if (block.openBrace >= text.size() || text[block.openBrace] != '{') __builtin_trap();
    if (!first && block.openBrace <= previous) __builtin_trap();  // in order, never overlapping
    if (block.closed() && (block.closeBrace <= block.openBrace || block.closeBrace >= text.size() ||
                           text[block.closeBrace] != '}')) {
      __builtin_trap();
    }
    if (block.body(text).size() > text.size()) __builtin_trap();
    previous = block.openBrace;
    first = false;
  }
}

void checkGatewayEdit(std::string_view text, const std::string& gateway) {
  const DhcpGatewayEdit edit = ensureDhcpGatewayOptions(text, gateway);
  if (!edit.changed && edit.text != text) __builtin_trap();
  if (!edit.found) return;
  const DhcpGatewayEdit again = ensureDhcpGatewayOptions(edit.text, gateway);
  if (again.changed || again.text != edit.text) __builtin_trap();  // the second edit changed the file
}

// The guests' reservation editor, by the same rule: applied twice, the second changes nothing.
void checkReservationEdit(std::string_view text) {
  const std::string mac = normalizeDhcpMac("00:50:56:2A:00:05");
  const ReservationEdit edit = editReservation(text, mac, "192.168.170.5");
  if (!edit.changed) return;
  const ReservationEdit again = editReservation(edit.text, mac, "192.168.170.5");
  if (again.changed) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkBlocks(text);

  std::vector<std::string> gateways = {"192.168.170.1"};
  const std::vector<SubnetBlock> blocks = subnetBlocks(text);
  if (!blocks.empty()) gateways.push_back(subnetGatewayIP(blocks.front().network));
  if (blocks.size() > 1) gateways.push_back(subnetGatewayIP(blocks.back().network));
  for (const std::string& gateway : gateways) {
    (void)dhcpGatewayValues(text, gateway.substr(0, gateway.rfind('.')));
    checkGatewayEdit(text, gateway);
  }
  (void)dhcpOptionValue(text, kRoutersOption);
  checkReservationEdit(text);
  return 0;
}
