// Dropped files reach the window's drop handler whole and in order; a drop handle that is no drop
// (or a malformed one) gives no paths and no crash.
#include "uikit/win/file_drop_event.hpp"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/wide_text.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/window.hpp"

namespace talvex::uikit {
namespace {

// A drop as the shell makes it: DROPFILES, then the wide paths, each ending in NUL, then one more NUL.
HGLOBAL makeDrop(const std::vector<std::wstring>& paths, POINT at) {
  std::wstring list;
  for (const std::wstring& path : paths) list += path + L'\0';
  list += L'\0';
  const SIZE_T size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* bytes = static_cast<std::byte*>(GlobalLock(memory));
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.pt = at;
  header.fWide = TRUE;
  std::memcpy(bytes, &header, sizeof header);
  std::memcpy(bytes + sizeof header, list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

// A block with the given bytes after a DROPFILES header that points `offset` bytes in.
HGLOBAL makeBlock(DWORD offset, SIZE_T size, std::byte fill) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* bytes = static_cast<std::byte*>(GlobalLock(memory));
  std::memset(bytes, static_cast<int>(fill), size);
  if (size >= sizeof(DROPFILES)) {
    DROPFILES header{};
    header.pFiles = offset;
    header.fWide = TRUE;
    std::memcpy(bytes, &header, sizeof header);
  }
  GlobalUnlock(memory);
  return memory;
}

class FileDropTest : public ::testing::Test {
 protected:
  FileDropTest() {
    window_.setFileDropHandler([this](const FileDropEvent& event) {
      ++drops_;
      last_ = event;
    });
  }

  Application application_{{"TALVEX Tests", "UikitFileDrop"}};
  Window window_;
  int drops_ = 0;
  FileDropEvent last_;
};

TEST_F(FileDropTest, GivesEveryPathWholeAndInOrder) {
  const std::wstring longPath = L"C:\\" + std::wstring(700, L'长') + L"\\game.exe";
  const std::vector<std::wstring> paths{L"C:\\Games\\模拟器.exe", longPath, L"D:\\a.lnk"};
  SendMessageW(window_.handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(makeDrop(paths, {12, 34})), 0);
  ASSERT_EQ(drops_, 1);
  ASSERT_EQ(last_.paths.size(), 3u);
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(last_.paths[i], platform::win::utf8(paths[i])) << i;
  EXPECT_EQ(last_.x, 12);
  EXPECT_EQ(last_.y, 34);
}

TEST_F(FileDropTest, ABogusDropGivesNoPaths) {
  struct Case {
    const char* name;
    HGLOBAL drop;
  };
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 64);
  GlobalFree(freed);
  const Case cases[] = {
      {"null", nullptr},
      {"small number", reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(1))},
      {"made-up handle", reinterpret_cast<HGLOBAL>(static_cast<std::uintptr_t>(0x12345678))},
      {"freed block", freed},
      {"shorter than its header", makeBlock(0, 4, std::byte{0})},
      {"list past the block", makeBlock(0x7fffffff, 64, std::byte{0})},
      {"list inside the header", makeBlock(2, 64, std::byte{0})},
      {"no end to the list", makeBlock(sizeof(DROPFILES), 4096, std::byte{0x41})},
  };
  for (const Case& c : cases) {
    drops_ = 0;
    last_ = {};
    SendMessageW(window_.handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(c.drop), 0);
    EXPECT_EQ(drops_, 1) << c.name;
    EXPECT_TRUE(last_.paths.empty()) << c.name;
  }
}

}  // namespace
}  // namespace talvex::uikit
