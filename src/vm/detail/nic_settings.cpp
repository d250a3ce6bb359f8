// The .vmx card rewrite and read-back, and the VirtualBox card change.
#include "vm/detail/nic_settings.hpp"

#include <array>

#include "contracts/format.hpp"
#include "contracts/text.hpp"
#include "vm/detail/guest_texts.hpp"
#include "vm/detail/vmnet_dhcp.hpp"
#include "vm/detail/vmx_lines.hpp"
#include "vm/tools.hpp"

namespace talvex::vm::detail {
namespace {

// Compared with the whole trimmed, lower-cased status, so "on" matches but "online" does not.
constexpr std::array<std::string_view, 5> kRunningWords = {"on", "running", "started", "poweredon", "powered on"};

// For example, cardKey(0, "vnet") gives "ethernet0.vnet".
std::string cardKey(int card, std::string_view name) { return "ethernet" + std::to_string(card) + "." + std::string(name); }

// The blanks and tabs before the first other character; a line made only of blanks comes back
// whole.
std::string_view leadingBlanks(std::string_view line) {
  const std::size_t end = line.find_first_not_of(" \t");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

std::string settingLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line += " = \"";
  line += value;
  line += '"';
  return line;
}

}  // namespace

bool vmRunning(std::string_view status) {
  const std::string text = contracts::ToLowerASCII(contracts::TrimSpace(status));
  // A substring test for the Chinese status word, unlike the exact-match English words below.
  if (text.find("运行") != std::string::npos) return true;
  for (std::string_view word : kRunningWords) {
    if (text == word) return true;
  }
  return false;
}

// For card 0, VMnet 2 and a MAC, this yields eight pairs ending with ethernet0.addressType =
// static and ethernet0.address = the MAC. With an empty MAC it yields only the first six.
std::vector<VMXKV> vmxNetworkSettings(int card, int vmnetID, std::string_view mac) {
  const std::string vmnet = "VMnet" + std::to_string(vmnetID);
  std::vector<VMXKV> wanted = {
      {cardKey(card, "present"), "TRUE"},
      {cardKey(card, "connectionType"), "custom"},
      {cardKey(card, "vnet"), vmnet},
      {cardKey(card, "displayName"), "TALVEX-" + vmnet},
      {cardKey(card, "connected"), "TRUE"},
      {cardKey(card, "startConnected"), "TRUE"},
  };
  if (!mac.empty()) {
    wanted.push_back({cardKey(card, "addressType"), "static"});
    wanted.push_back({cardKey(card, "address"), std::string(mac)});
  }
  return wanted;
}

VMXRewrite setVMXKeysInPlace(std::string_view text, const std::vector<VMXKV>& wanted, std::string_view lineEnd) {
  std::vector<std::string> lowerKeys;
  lowerKeys.reserve(wanted.size());
  // Lower-cased once, so each line's key is compared case-insensitively without lowering the
  // wanted keys again.
  for (const VMXKV& setting : wanted) lowerKeys.push_back(contracts::ToLowerASCII(setting.Key));
  // seen marks the wanted keys that some live line holds; the unmarked ones are appended after the
  // loop.
  std::vector<bool> seen(wanted.size(), false);

  VMXRewrite out;
  out.text.reserve(text.size() + 512);
  bool first = true;
  // Splitting on "\n" leaves the "\r" of CRLF lines in place, and "\n" is put back between pieces,
  // so unchanged lines come back byte for byte.
  for (std::string_view line : contracts::Split(text, "\n")) {
    if (!first) out.text += '\n';
    first = false;
    const bool hadCR = line.ends_with('\r');
    const std::string_view content = contracts::TrimSpace(hadCR ? line.substr(0, line.size() - 1) : line);
    const std::size_t equals = content.find('=');
    // Blank lines, '#' comment lines and lines without '=' are copied untouched.
    if (content.empty() || content.starts_with('#') || equals == std::string_view::npos) {
      out.text += line;
      continue;
    }
    const std::string_view key = contracts::TrimSpace(content.substr(0, equals));
    const std::string lowerKey = contracts::ToLowerASCII(key);
    std::size_t index = 0;
    while (index < wanted.size() && lowerKeys[index] != lowerKey) ++index;
    if (index == wanted.size()) {
      out.text += line;
      continue;
    }
    seen[index] = true;
    // Surrounding blanks and quotes are dropped before comparing, so key = "custom" and key=custom
    // both equal custom. The comparison itself is case-sensitive.
    const std::string_view value = contracts::TrimChars(contracts::TrimSpace(content.substr(equals + 1)), "\"");
    if (value == wanted[index].Value) {
      out.text += line;
      continue;
    }
    // The rewritten line keeps its indentation and the key as spelled, but its value is always
    // quoted, and its "\r" is restored after it.
    out.text += leadingBlanks(line);
    out.text += settingLine(key, wanted[index].Value);
    if (hadCR) out.text += '\r';
    out.changed = true;
  }

  bool appending = false;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (seen[i]) continue;
    if (!appending) {
      while (!out.text.empty() && (out.text.back() == '\r' || out.text.back() == '\n')) out.text.pop_back();
      out.text += lineEnd;
      appending = true;
    }
    out.text += settingLine(wanted[i].Key, wanted[i].Value);
    out.text += lineEnd;
  }
  // Appending alone also counts as a change.
  out.changed = out.changed || appending;
  return out;
}

contracts::Status writeVMXNetwork(const System& system, const std::string& path, int vmnetID, std::string_view mac) {
  if (path.empty()) return contracts::Error(std::string(kNoVMXPath));
  if (system.isFolder(path)) return contracts::Error(std::string(kVMXIsFolder));
  auto text = system.readFile(path);
  if (!text.ok()) return contracts::Errorf(kReadVMXFailed, text.error());
  // A single CRLF anywhere in the file makes the appended lines use CRLF; otherwise they use LF.
  const std::string_view lineEnd = text->find("\r\n") != std::string::npos ? "\r\n" : "\n";
  // The card index is chosen from the current text, before any key is set.
  const int card = pickVMXNICIndex(*text);
  const VMXRewrite rewrite = setVMXKeysInPlace(*text, vmxNetworkSettings(card, vmnetID, mac), lineEnd);
  // With nothing to change there is no backup and no write, and the call succeeds.
  if (!rewrite.changed) return {};
  // The backup comes before the replace, so a failed backup leaves the .vmx as it was.
  if (auto backup = backupOnce(system, path); !backup.ok()) return contracts::Errorf(kBackupVMXFailed, backup.error());
  if (auto written = system.replaceFile(path, rewrite.text); !written.ok()) {
    return contracts::Errorf(kWriteVMXFailed, written.error());
  }
  return {};
}

VMNetworkOutcome verifyVMXNetwork(const System& system, const std::string& path, int vmnetID, std::string_view mac) {
  auto text = system.readFile(path);
  // A failed read becomes a failed outcome rather than a Status, with the error's message appended
  // to the prefix.
  if (!text.ok()) return {false, std::string(kReadBackVMXFailed) + text.error().message()};
  const auto settings = parseVMXLines(*text);
  const int card = pickVMXNICIndex(settings);
  // Only the connection type and the VMnet, plus the MAC pair when given, are checked. The
  // present, connected and displayName keys that were written are not.
  std::vector<VMXKV> expected = {
      {cardKey(card, "connectionType"), "custom"},
      {cardKey(card, "vnet"), "VMnet" + std::to_string(vmnetID)},
  };
  if (!mac.empty()) {
    expected.push_back({cardKey(card, "addressType"), "static"});
    expected.push_back({cardKey(card, "address"), std::string(mac)});
  }
  std::string mismatches;
  for (const VMXKV& want : expected) {
    const auto found = settings.find(contracts::ToLowerASCII(want.Key));
    const std::string_view value = found == settings.end() ? std::string_view() : contracts::TrimSpace(found->second);
    // Values match ignoring ASCII case and outer blanks. A missing key reads as empty, so it fails
    // against any non-empty expectation and is reported with an empty found value.
    if (contracts::EqualFoldASCII(value, contracts::TrimSpace(want.Value))) continue;
    if (!mismatches.empty()) mismatches += kMismatchSeparator;
    mismatches += contracts::Format(kVMXMismatch, want.Key, value, want.Value);
  }
  // Every failing key is listed, not just the first one.
  if (mismatches.empty()) return {true, ""};
  return {false, std::string(kVMXMismatchPrefix) + mismatches};
}

std::string firstHostOnlyAdapterName(const System& system, const std::string& vboxManagePath) {
  const platform::ChildProcessResult run = runTool(system, vboxManagePath, {"list", "hostonlyifs"});
  if (!run.status.ok()) return {};
  for (std::string_view line : contracts::Split(run.output, "\n")) {
    line = contracts::TrimSpace(line);
    // The "name:" prefix matches in any case, and substr(5) skips exactly its five characters.
    if (!contracts::HasPrefixFoldASCII(line, "name:")) continue;
    const std::string_view name = contracts::TrimSpace(line.substr(5));
    // A "Name:" line with nothing after it is skipped, and the search goes on to later lines.
    if (!name.empty()) return std::string(name);
  }
  return {};
}

VMNetworkOutcome configureVirtualBoxNIC(const System& system, const contracts::VMInstance& vm) {
  const std::string vbox = vboxManage(system);
  if (vbox.empty()) return {false, std::string(kNoVBoxManage)};
  // The refusals come in a fixed order (no tool, running VM, no adapter), and modifyvm runs only
  // after all three checks pass.
  if (vmRunning(vm.Status)) return {false, std::string(kVMRunning)};
  const std::string adapter = firstHostOnlyAdapterName(system, vbox);
  if (adapter.empty()) return {false, std::string(kNoHostOnlyAdapter)};
  const platform::ChildProcessResult run =
      runTool(system, vbox, {"modifyvm", vm.ID, "--nic1", "hostonly", "--hostonlyadapter1", adapter});
  // The run error alone is "exit status 1"; VBoxManage says why in its output.
  if (!run.status.ok()) return {false, std::string(kModifyVMFailed) + toolFailureText(run)};
  return {true, contracts::Format(kVirtualBoxNICDone, adapter)};
}

}  // namespace talvex::vm::detail
