// GenerateMAC: the MAC address a new node is given, so each node can present its own hardware
// address to the programs that run through it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "contracts/result.hpp"

namespace talvex::core {

// Fills `out` with random bytes, or says why it could not.
using RandomSource = std::function<contracts::Status(std::span<std::byte> out)>;

// Six random bytes from the secure random source as upper-case hex pairs joined by "-"
// ("0A-1B-2C-3D-4E-5F"), marked locally administered and unicast: the first byte has bit 1 set and
// bit 0 clear, so its second hex digit is 2, 6, A or E. Never fails: should the random source fail,
// bits 16 to 63 of the current Unix time in nanoseconds stand in for the bytes.
std::string GenerateMAC();
// The same, drawing its six bytes from `random` (asked once, for exactly six); an empty `random`
// counts as a failing one.
std::string GenerateMAC(const RandomSource& random);

}  // namespace talvex::core
