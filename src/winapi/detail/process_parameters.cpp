// Following a target's PEB to its command line, one bounded read at a time.
#include "winapi/detail/process_parameters.hpp"

#include <cstring>
#include <optional>
#include <type_traits>

#include "contracts/text.hpp"

namespace talvex::winapi::detail {

namespace {

template <class Record>
std::optional<Record> readRecord(const TargetMemoryReader& read, std::uint64_t address) {
  static_assert(std::is_trivially_copyable_v<Record>);
  // A zero address gives nothing without calling the reader; the record is zero-initialized, then
  // filled whole or dropped.
  if (address == 0) return std::nullopt;
  Record record{};
  if (!read(address, std::as_writable_bytes(std::span(&record, 1)))) return std::nullopt;
  return record;
}

std::string readCountedString(const TargetMemoryReader& read, std::uint16_t length, std::uint16_t capacity,
                              std::uint64_t address) {
  // A zero length is empty text before any address check. Odd lengths and lengths over capacity
  // are refused, so a read is exactly length bytes and never more than 65,534.
  if (length == 0) return {};
  if (address == 0 || length % 2 != 0 || length > capacity) return {};
  std::u16string units(length / 2, u'\0');
  if (!read(address, std::as_writable_bytes(std::span(units)))) return {};
  return contracts::Utf16ToUtf8(units);
}

// Two fixed-size reads, then one of the string: the PEB's ProcessParameters field locates the
// parameters head, whose CommandLine gives length, capacity and address.
template <class PebHead, class ParametersHead>
std::string commandLineThrough(std::uint64_t pebAddress, const TargetMemoryReader& read) {
  const std::optional<PebHead> peb = readRecord<PebHead>(read, pebAddress);
  if (!peb) return {};
  const std::optional<ParametersHead> parameters = readRecord<ParametersHead>(read, peb->ProcessParameters);
  if (!parameters) return {};
  const auto& line = parameters->CommandLine;
  return readCountedString(read, line.Length, line.MaximumLength, line.Buffer);
}

}  // namespace

// For example, a 64-bit build reads a WOW64 target's 32-bit PEB, and a WOW64 build with a
// non-WOW64 target needs the 64-bit calls and layout.
PebAccess pebAccessFor(bool selfIs64Bit, bool selfIsWow64, bool targetIsWow64) noexcept {
  if (selfIs64Bit) {
    return targetIsWow64 ? PebAccess{PebRoute::kWow64Peb32, TargetBitness::k32}
                         : PebAccess{PebRoute::kSameBitness, TargetBitness::k64};
  }
  // A 32-bit program on a 32-bit kernel, or two WOW64 processes: the same layout on both sides.
  if (!selfIsWow64 || targetIsWow64) return {PebRoute::kSameBitness, TargetBitness::k32};
  return {PebRoute::kWow64Calls64, TargetBitness::k64};
}

std::string commandLineFromPeb(std::uint64_t pebAddress, TargetBitness layout, const TargetMemoryReader& read) {
  // Any layout other than k32 reads the 64-bit header pair.
  if (layout == TargetBitness::k32) return commandLineThrough<Peb32Head, ProcessParameters32Head>(pebAddress, read);
  return commandLineThrough<Peb64Head, ProcessParameters64Head>(pebAddress, read);
}

}  // namespace talvex::winapi::detail
