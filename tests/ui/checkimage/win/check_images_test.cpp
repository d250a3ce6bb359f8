// The centred check images (Wine + Xvfb, 96 and 144 DPI): each image read back from a DIB, and the
// image list a real table's list view takes, or keeps its own for a narrow column.
#include "ui/checkimage/win/check_images.hpp"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win/gui.hpp"
#include "ui/checkimage/check_image_geometry.hpp"
#include "uikit/dpi.hpp"
#include "uikit/win/application.hpp"
#include "uikit/win/table_view.hpp"
#include "uikit/win/window.hpp"

namespace talvex::ui {
namespace {

using talvex::test::gui::Rgb;

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<RGBQUAD> data;
  Rgb at(int x, int y) const {
    const RGBQUAD& q = data[static_cast<std::size_t>(y) * width + x];
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
};

// The bitmap's pixels through GetDIBits, top-down 32-bit.
Pixels readBack(HDC dc, HBITMAP bitmap, int width, int height) {
  Pixels pixels{width, height, std::vector<RGBQUAD>(static_cast<std::size_t>(width) * height)};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, pixels.data.data(), &info, DIB_RGB_COLORS), height);
  return pixels;
}

bool same(const Rgb& a, uikit::Colour b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST(MakeCheckBitmap, DrawsFrameFillTickAndMask) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  const checkImageSize size = *centeredCheckSize(talvex::test::gui::ScreenDpi(), 34);
  const uikit::Rect box = checkBoxRect(size);
  struct Case {
    int value;
    uikit::Colour centre;
  };
  const Case cases[] = {{kCheckValueClear, kCheckBoxFill}, {kCheckValueTicked, kCheckTickedFill}, {kCheckValueBlank, kCheckMaskColour}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    HBITMAP bitmap = makeCheckBitmap(screen, memory, size.width, size.height, size.box, size.inset, c.value);
    ASSERT_NE(bitmap, nullptr);
    const Pixels pixels = readBack(memory, bitmap, size.width, size.height);
    EXPECT_TRUE(same(pixels.at(0, 0), kCheckMaskColour));
    EXPECT_TRUE(same(pixels.at(size.width - 1, size.height - 1), kCheckMaskColour));
    EXPECT_TRUE(same(pixels.at(box.x + box.width / 2, box.y + box.height / 2), c.centre));
    if (c.value >= 0) {
      EXPECT_TRUE(same(pixels.at(box.x, box.y), kCheckFrameColour)) << "frame";
      EXPECT_TRUE(same(pixels.at(box.x + box.width - 1, box.y + box.height - 1), kCheckFrameColour));
      EXPECT_TRUE(same(pixels.at(box.x + 1, box.y + 1), kCheckBoxFill)) << "white inside the frame";
      EXPECT_TRUE(same(pixels.at(box.x + 2, box.y + 2), kCheckBoxFill)) << "white ring around the tick";
      if (box.x > 0) {
        EXPECT_TRUE(same(pixels.at(box.x - 1, box.y), kCheckMaskColour));
      }
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

class OneRow : public uikit::RowModel {
 public:
  int rowCount() const override { return 1; }
  std::string text(int, int) const override { return "x"; }
  std::string key(int) const override { return "1"; }
};

class CheckImagesTest : public ::testing::Test {
 protected:
  CheckImagesTest() {
    owner_.setBounds({20, 20, uikit::ScaleForDpi(500, owner_.dpi()), uikit::ScaleForDpi(240, owner_.dpi())});
    owner_.setLayout(uikit::BoxLayout(uikit::Orientation::Vertical));
    table_ = &owner_.add<uikit::TableView>(rows_, std::vector<uikit::TableColumn>{{"", 34}, {"ID", 80}},
                                           uikit::TableOptions{.checkBoxes = true, .rowHeight = 40});
    owner_.setVisible(true);
  }
  HIMAGELIST stateImages() const {
    return reinterpret_cast<HIMAGELIST>(SendMessageW(table_->listView(), LVM_GETIMAGELIST, LVSIL_STATE, 0));
  }

  uikit::Application application_{{"TALVEX Tests", "UiCheckImages"}, {}};
  uikit::Window owner_;
  OneRow rows_;
  uikit::TableView* table_ = nullptr;
};

TEST_F(CheckImagesTest, TheListTakesThreeImagesOfTheColumnsWidth) {
  std::unique_ptr<centeredChecks> checks = installCenteredChecks(table_, 34);
  ASSERT_NE(checks, nullptr);
  EXPECT_EQ(stateImages(), checks->images());
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ImageList_GetIconSize(checks->images(), &width, &height));
  const int dpi = talvex::test::gui::ScreenDpi();
  EXPECT_EQ(width, dpi == 144 ? 51 : uikit::ScaleForDpi(34, dpi));
  EXPECT_EQ(height, dpi == 144 ? 27 : uikit::ScaleForDpi(18, dpi));
  EXPECT_EQ(ImageList_GetImageCount(checks->images()), 3);
}

TEST_F(CheckImagesTest, ANarrowColumnOrNoTableKeepsTheTablesImages) {
  const HIMAGELIST own = stateImages();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(installCenteredChecks(table_, 10), nullptr);
  EXPECT_EQ(stateImages(), own);
  EXPECT_EQ(installCenteredChecks(nullptr, 34), nullptr);
}

}  // namespace
}  // namespace talvex::ui
