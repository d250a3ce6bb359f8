// Reading a VMware .vmx file: its settings, the network card the program configures, and the MAC
// address that card carries.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace talvex::vm::detail {

// Lower-cased key → value of every setting line: lines are split at "\n", lose one trailing "\r"
// and are trimmed; "#" lines are comments; a line needs an "=" after its first character; the key
// is the text before it, trimmed; the value the text after it, trimmed, without the double quotes
// at both ends. A later line for the same key wins.
std::map<std::string, std::string> parseVMXLines(std::string_view text);

// The card index N: the lowest N whose "ethernetN.present" is "TRUE" (any case); else the lowest N
// of any "ethernetN." key; else 0.
int pickVMXNICIndex(const std::map<std::string, std::string>& settings);
int pickVMXNICIndex(std::string_view text);

// The upper-cased MAC of card pickVMXNICIndex: "ethernetN.address" when its addressType is
// "static" (any case), else its generatedAddress, else its address; "" when that value is missing
// or is not 17 characters of hex digits and ":".
std::string vmxMac(std::string_view text);

}  // namespace talvex::vm::detail
