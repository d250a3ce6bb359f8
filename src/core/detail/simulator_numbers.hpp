// The emulator instance numbers bound to a node, as a node list writes them.
#pragma once

#include <string>
#include <string_view>

namespace talvex::core::detail {

// The numbers of `text` in normal form: parts separated by runs of "-", ",", ";" and ASCII white
// space, each reduced to its ASCII digits; parts that are then empty or exactly "0" dropped, repeats
// dropped (the first stays), the rest joined by "-". "01" and "1" stay different numbers.
std::string normalizeSimulatorNumbers(std::string_view text);

// The ASCII digits of `text`, in order.
std::string keepDigits(std::string_view text);

}  // namespace talvex::core::detail
