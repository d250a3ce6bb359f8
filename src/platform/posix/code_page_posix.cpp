#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/code_page.hpp"

namespace talvex::platform {
namespace {

// iconv's name of a Windows code page ("CP936" is GBK's).
std::string iconvName(std::uint32_t codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::optional<std::string> CodePageToUtf8(std::uint32_t codePage, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  iconv_t converter = iconv_open("UTF-8", iconvName(codePage).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

  std::string in(bytes);
  std::string out(bytes.size() * 4 + 16, '\0');  // every code-page character fits in four UTF-8 bytes
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::uint32_t OemCodePage() { return 437; }

}  // namespace talvex::platform
