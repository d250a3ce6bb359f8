/*
 * Checks commandLineFromPeb, which follows a target's PEB to its ProcessParameters block, reads
 * the CommandLine counted string there, and returns its characters as UTF-8, or "" on any bad
 * field or failed read. It also checks pebAccessFor, which chooses how to reach the PEB for each
 * pairing of bitnesses. FakeMemory holds separate byte regions and logs every read. lay writes the
 * PEB head, the parameters head and the characters at fixed offsets for either layout, with
 * ParameterBend changing a single field. The tests compare the returned string and, in one case,
 * the exact sequence of reads.
 */
#include "winapi/detail/process_parameters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace talvex::winapi::detail {
namespace {

// A target's address space: separate readable regions, and a log of every read asked for.
class FakeMemory {
 public:
  // A later Put at the same start address replaces the earlier region.
  void Put(std::uint64_t address, std::vector<std::byte> bytes) { regions_[address] = std::move(bytes); }

  // Copies the record's raw bytes, so the head structs must match the layout commandLineFromPeb
  // reads.
  template <class Record>
  void PutRecord(std::uint64_t address, const Record& record) {
    std::vector<std::byte> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    Put(address, std::move(bytes));
  }

  // Succeeds only for a range wholly inside one region, as ReadProcessMemory does across pages.
  TargetMemoryReader Reader() {
    // The lambda captures this, so the FakeMemory must outlive the reader. Each request is logged
    // before it is checked, so failed reads appear in reads too.
    return [this](std::uint64_t address, std::span<std::byte> into) {
      reads.emplace_back(address, into.size());
      // upper_bound followed by one step back finds the region starting at or below the address.
      // For example, a read at kPeb32 + 0x10 finds the region at kPeb32 with offset 0x10. An
      // address below every region fails.
      auto region = regions_.upper_bound(address);
      if (region == regions_.begin()) return false;
      --region;
      const std::uint64_t offset = address - region->first;
      // The size is compared with the bytes left after the offset rather than adding offset and
      // size, so a huge size cannot overflow the check.
      if (offset > region->second.size() || into.size() > region->second.size() - offset) return false;
      std::memcpy(into.data(), region->second.data() + offset, into.size());
      return true;
    };
  }

  // Each entry is (address, size), in call order.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;

 private:
  std::map<std::uint64_t, std::vector<std::byte>> regions_;
};

// One field of the target bent at a time; everything else as a running process lays it out.
struct ParameterBend {
  std::optional<std::uint16_t> length;    // instead of the text's byte length
  std::optional<std::uint16_t> capacity;  // instead of length + 2 (the terminator)
  std::optional<std::uint64_t> buffer;    // the characters' address
  std::optional<std::uint64_t> parameters;
  bool pebUnmapped = false;
  // The characters' region normally holds the text plus a 2-byte terminator. With 4 missing on
  // "emu.exe" it is 14 + 2 - 4 = 12 bytes, so the 14-byte read fails.
  std::size_t textShortBy = 0;  // bytes missing from the end of the characters' region
};

constexpr std::uint64_t kPeb32 = 0x7FFD'E000;
// Because kPeb64 sits above 4 GiB, any cut to 32 bits on the 64-bit path would read the wrong
// address.
constexpr std::uint64_t kPeb64 = 0x7FF6'1234'0000;  // above 4 GiB, as 64-bit PEBs are
// The parameters block sits 0x10000 past the PEB, and the characters sit 0x800 past the block.
constexpr std::uint64_t kParametersAfterPeb = 0x1'0000;
constexpr std::uint64_t kTextAfterParameters = 0x800;

struct Target {
  std::uint64_t peb;
  std::uint64_t text;
  std::uint16_t length;
};

// Returns the PEB address, the characters' address and the length as written, which is the bent
// length if one is set.
Target lay(FakeMemory& memory, TargetBitness layout, const std::u16string& text, const ParameterBend& bend) {
  const std::uint64_t peb = layout == TargetBitness::k32 ? kPeb32 : kPeb64;
  const std::uint64_t parameters = peb + kParametersAfterPeb;
  const std::uint64_t textAddress = parameters + kTextAfterParameters;
  const auto fullLength = static_cast<std::uint16_t>(text.size() * 2);
  const std::uint16_t length = bend.length.value_or(fullLength);
  const std::uint16_t capacity = bend.capacity.value_or(static_cast<std::uint16_t>(fullLength + 2));
  const std::uint64_t buffer = bend.buffer.value_or(textAddress);
  const std::uint64_t parametersField = bend.parameters.value_or(parameters);

  if (layout == TargetBitness::k32) {
    Peb32Head head{};
    // In the 32-bit layout both pointers are truncated to 32 bits, which kPeb32 and its offsets
    // survive.
    head.ProcessParameters = static_cast<std::uint32_t>(parametersField);
    // With pebUnmapped only the PEB record is omitted. The parameters block is still written, so
    // the empty result must come from the failed PEB read.
    if (!bend.pebUnmapped) memory.PutRecord(peb, head);
    ProcessParameters32Head block{};
    block.CommandLine = {length, capacity, static_cast<std::uint32_t>(buffer)};
    memory.PutRecord(parameters, block);
  } else {
    Peb64Head head{};
    head.ProcessParameters = parametersField;
    if (!bend.pebUnmapped) memory.PutRecord(peb, head);
    ProcessParameters64Head block{};
    // The third member is zeroed and the 64-bit buffer address follows it.
    block.CommandLine = {length, capacity, 0, buffer};
    memory.PutRecord(parameters, block);
  }
  // memcpy copies no more than the region holds, so a shortened region keeps whatever part of the
  // text fits.
  std::vector<std::byte> characters(text.size() * 2 + 2 - bend.textShortBy);
  std::memcpy(characters.data(), text.data(), std::min(characters.size(), text.size() * 2));
  memory.Put(textAddress, std::move(characters));
  return {peb, textAddress, length};
}

struct ParametersCase {
  const char* what;
  std::u16string text;
  ParameterBend bend;
  std::string expected;
};

// The line is 26 prefix units plus 32,000 x's, 32,026 UTF-16 units in all, which is 64,052 bytes.
// That length and its capacity of 64,054 still fit in the 16-bit fields.
const std::u16string kLongLine = u"\"C:\\Emu\\MEmuHeadless.exe\" " + std::u16string(32'000, u'x');

// An odd length gives "" here, and a capacity of 12 below a length of 14 is rejected. A length of
// 14 on "emu.exe -v 2" reads just the first seven characters. The addresses 0x10 and 0x20 lie
// below every region, so those reads fail.
const ParametersCase kCases[] = {
    {"a plain command line", u"\"C:\\Emu\\MEmuHeadless.exe\" --comment MEmu_3 --startvm x", {},
     "\"C:\\Emu\\MEmuHeadless.exe\" --comment MEmu_3 --startvm x"},
    {"non-ASCII text becomes UTF-8", u"C:\\模拟器\\emu.exe \"多开 2\"", {}, "C:\\模拟器\\emu.exe \"多开 2\""},
    {"an empty command line", u"", {}, ""},
    {"a length equal to the capacity", u"emu.exe", {.capacity = 14}, "emu.exe"},
    {"a length shorter than the text reads only that far", u"emu.exe -v 2", {.length = 14}, "emu.exe"},
    {"an odd length", u"emu.exe", {.length = 13}, ""},
    {"a length above the capacity", u"emu.exe", {.capacity = 12}, ""},
    {"a null parameters address", u"emu.exe", {.parameters = 0}, ""},
    {"an unmapped parameters address", u"emu.exe", {.parameters = 0x10}, ""},
    {"a null characters address", u"emu.exe", {.buffer = 0}, ""},
    {"an unmapped characters address", u"emu.exe", {.buffer = 0x20}, ""},
    {"an unreadable PEB", u"emu.exe", {.pebUnmapped = true}, ""},
    {"characters cut short by unreadable memory", u"emu.exe", {.textShortBy = 4}, ""},
};

// Each case runs under both layouts with a fresh FakeMemory, so regions and logs never carry over.
TEST(CommandLineFromPeb, ReadsTheCountedStringOfEitherLayoutOrNothing) {
  for (const TargetBitness layout : {TargetBitness::k32, TargetBitness::k64}) {
    for (const ParametersCase& c : kCases) {
      FakeMemory memory;
      const Target target = lay(memory, layout, c.text, c.bend);
      EXPECT_EQ(commandLineFromPeb(target.peb, layout, memory.Reader()), c.expected)
          << c.what << (layout == TargetBitness::k32 ? " (32-bit)" : " (64-bit)");
    }
  }
}

TEST(CommandLineFromPeb, ReadsALineOfNearlyTheSystemLimitWhole) {
  for (const TargetBitness layout : {TargetBitness::k32, TargetBitness::k64}) {
    FakeMemory memory;
    const Target target = lay(memory, layout, kLongLine, {});
    const std::string line = commandLineFromPeb(target.peb, layout, memory.Reader());
    EXPECT_EQ(line.size(), kLongLine.size());
    // The first 27 characters are the 26-unit prefix plus the first 'x'.
    EXPECT_EQ(line.substr(0, 27), "\"C:\\Emu\\MEmuHeadless.exe\" x");
  }
}

// Exactly three reads: the PEB head, the parameters head, and the characters at their reported
// length, so nothing past what the target reports is touched.
TEST(CommandLineFromPeb, ReadsOnlyTheHeadsAndTheReportedLength) {
  struct Layout {
    TargetBitness layout;
    std::size_t pebHead;
    std::size_t parametersHead;
  };
  const Layout layouts[] = {{TargetBitness::k32, sizeof(Peb32Head), sizeof(ProcessParameters32Head)},
                            {TargetBitness::k64, sizeof(Peb64Head), sizeof(ProcessParameters64Head)}};
  for (const Layout& l : layouts) {
    FakeMemory memory;
    // The capacity of 4000 is far above the 58-byte length of this 29-unit text, so a read sized
    // by capacity would show up in the log. The third read must be exactly 58 bytes.
    const Target target = lay(memory, l.layout, u"emu.exe --comment 7 --startvm", {.capacity = 4000});
    std::ignore = commandLineFromPeb(target.peb, l.layout, memory.Reader());
    const std::vector<std::pair<std::uint64_t, std::size_t>> expected = {
        {target.peb, l.pebHead},
        {target.peb + kParametersAfterPeb, l.parametersHead},
        {target.text, target.length},
    };
    EXPECT_EQ(memory.reads, expected);
  }
}

// The same FakeMemory serves both halves, so the log is checked empty before lay writes anything.
TEST(CommandLineFromPeb, DoesNotReadForANullPebOrAnEmptyString) {
  FakeMemory memory;
  EXPECT_EQ(commandLineFromPeb(0, TargetBitness::k64, memory.Reader()), "");
  EXPECT_TRUE(memory.reads.empty());

  const Target target = lay(memory, TargetBitness::k32, u"", {});
  EXPECT_EQ(commandLineFromPeb(target.peb, TargetBitness::k32, memory.Reader()), "");
  // The two reads are the PEB head and the parameters head. A length of 0 stops before the
  // characters.
  EXPECT_EQ(memory.reads.size(), 2u) << "no read of zero characters";
}

// The routes that follow from these cases: a 64-bit reader of a WOW64 target uses kWow64Peb32 with
// the 32-bit layout, and a WOW64 reader of a 64-bit target uses kWow64Calls64 with the 64-bit
// layout. Every other pair uses kSameBitness, and the layout is 32-bit whenever the target is
// WOW64 or the reader runs on a 32-bit kernel.
TEST(PebAccessFor, PicksTheRouteAndLayoutForEachPairOfBitnesses) {
  struct Case {
    const char* what;
    bool selfIs64Bit;
    bool selfIsWow64;
    bool targetIsWow64;
    PebRoute route;
    TargetBitness layout;
  };
  const Case cases[] = {
      {"64-bit reading 64-bit", true, false, false, PebRoute::kSameBitness, TargetBitness::k64},
      {"64-bit reading a WOW64 process", true, false, true, PebRoute::kWow64Peb32, TargetBitness::k32},
      {"32-bit kernel", false, false, false, PebRoute::kSameBitness, TargetBitness::k32},
      {"WOW64 reading WOW64", false, true, true, PebRoute::kSameBitness, TargetBitness::k32},
      {"WOW64 reading 64-bit", false, true, false, PebRoute::kWow64Calls64, TargetBitness::k64},
  };
  for (const Case& c : cases) {
    const PebAccess access = pebAccessFor(c.selfIs64Bit, c.selfIsWow64, c.targetIsWow64);
    EXPECT_EQ(access.route, c.route) << c.what;
    EXPECT_EQ(access.layout, c.layout) << c.what;
  }
}

}  // namespace
}  // namespace talvex::winapi::detail
