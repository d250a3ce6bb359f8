// The text patterns of the VM scans, written as hand matchers (no regex engine): each comment gives
// the pattern, where \s is [\t\n\f\r ], \d is [0-9], (?i) folds ASCII letters, (?m) lets ^ match at
// every line start, and [^"] / [^<] span line breaks. Every matcher is linear in its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvex::vm::detail {

// `(?im)^[ \t]*vmlist\d+[ \t]*\.[ \t]*config[ \t]*=[ \t]*"([^"]+\.vmx)"`: group 1 of every match
// of VMware's inventory text, in order.
std::vector<std::string_view> inventoryConfigPaths(std::string_view text);

// `(?i)<(?:vmxPath|path)>([^<]+\.vmx)</(?:vmxPath|path)>`: group 1 of every match, in order.
std::vector<std::string_view> inventoryXmlPaths(std::string_view text);

// Whether the inventory declares GBK: its lower-cased text holds `.encoding = "gbk"`.
bool declaresGbk(std::string_view text) noexcept;

struct VirtualBoxLine {
  std::string_view name;  // group 1, untrimmed
  std::string_view uuid;  // group 2
};
// `^"(.+)"\s+\{([0-9a-fA-F-]+)\}$` over one trimmed line of "VBoxManage list vms".
std::optional<VirtualBoxLine> virtualBoxLine(std::string_view line) noexcept;

// `^[0-9A-Fa-f:]{17}$`: a MAC address as the .vmx file writes it.
bool isVMXMacText(std::string_view text) noexcept;

}  // namespace talvex::vm::detail
