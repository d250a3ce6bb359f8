#include "winapi/detail/command_line_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvex::winapi::detail {
namespace {

// The counted string's header as this build lays it out: length and capacity (16 bits each), then
// the characters' address at pointer alignment.
constexpr std::size_t kAddressOffset = alignof(void*) > 4 ? alignof(void*) : 4;
constexpr std::size_t kHeaderBytes = kAddressOffset + sizeof(void*);

// A reply as the system writes it: header, then the characters, with the address pointing at them.
// The knobs bend one field at a time.
struct Reply {
  std::vector<std::uintptr_t> storage;  // pointer-aligned, as the real buffer is
  std::size_t size = 0;

  std::span<const std::byte> bytes() const { return std::as_bytes(std::span(storage)).first(size); }
  std::byte* base() { return reinterpret_cast<std::byte*>(storage.data()); }
};

struct Bend {
  std::optional<std::uint16_t> length;           // instead of the text's byte length
  std::optional<std::ptrdiff_t> addressOffset;   // address = base + offset instead of base + header
  bool nullAddress = false;
  std::optional<std::size_t> size;               // reply size instead of header + text
};

Reply makeReply(const std::u16string& text, const Bend& bend = {}) {
  Reply reply;
  const std::size_t full = kHeaderBytes + text.size() * 2;
  reply.storage.resize(full / sizeof(std::uintptr_t) + 2);
  reply.size = bend.size.value_or(full);
  const std::uint16_t length = bend.length.value_or(static_cast<std::uint16_t>(text.size() * 2));
  std::memcpy(reply.base(), &length, sizeof length);
  std::memcpy(reply.base() + 2, &length, sizeof length);
  std::uintptr_t address = 0;
  if (!bend.nullAddress) {
    address = reinterpret_cast<std::uintptr_t>(reply.base()) +
              static_cast<std::uintptr_t>(bend.addressOffset.value_or(static_cast<std::ptrdiff_t>(kHeaderBytes)));
  }
  std::memcpy(reply.base() + kAddressOffset, &address, sizeof address);
  std::memcpy(reply.base() + kHeaderBytes, text.data(), text.size() * 2);
  return reply;
}

struct ReplyCase {
  const char* what;
  std::u16string text;
  Bend bend;
  std::string expected;
};

const ReplyCase kReplies[] = {
    {"a plain command line", u"\"C:\\Emu\\emu.exe\" -i 3", {}, "\"C:\\Emu\\emu.exe\" -i 3"},
    {"non-ASCII text becomes UTF-8", u"C:\\模拟器\\emu.exe", {}, "C:\\模拟器\\emu.exe"},
    {"an empty string", u"", {}, ""},
    {"an odd byte length drops the half unit", u"ab", {.length = 3}, "a"},
    {"a null address", u"emu.exe", {.nullAddress = true}, ""},
    {"an address inside the header", u"emu.exe", {.addressOffset = 0}, ""},
    {"a length running past the reply", u"emu.exe", {.length = 200}, ""},
    {"an address past the reply", u"emu.exe", {.addressOffset = 4096}, ""},
    {"a reply too short for the header", u"emu.exe", {.size = kHeaderBytes - 1}, ""},
    {"a reply cut before the characters end", u"emu.exe", {.size = kHeaderBytes + 4}, ""},
};

TEST(CommandLineFromInfo, ReadsOnlyCharactersInsideTheReply) {
  for (const ReplyCase& c : kReplies) {
    const Reply reply = makeReply(c.text, c.bend);
    EXPECT_EQ(commandLineFromInfo(reply.bytes()), c.expected) << c.what;
  }
}

TEST(CommandLineInfoSizeUsable, AcceptsNineBytesToOneMebibyte) {
  struct SizeCase {
    std::size_t size;
    bool usable;
  };
  constexpr SizeCase kSizes[] = {{0, false}, {8, false}, {9, true}, {4096, true}, {1'048'576, true}, {1'048'577, false}};
  for (const SizeCase& c : kSizes) {
    EXPECT_EQ(commandLineInfoSizeUsable(c.size), c.usable) << c.size;
  }
}

}  // namespace
}  // namespace talvex::winapi::detail
