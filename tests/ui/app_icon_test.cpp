// The window carries the program's icon from the linked resources, at every rendered size, and
// so does every window opened after it.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace quorl {
namespace {

class AppIconTest : public test::WindowFixture {};

TEST_F(AppIconTest, TheWindowCarriesTheProgramIconAtEverySize) {
  start();
  // Given once the first frame is on screen.
  ASSERT_TRUE(test::spinUntil([&] { return !window()->windowIcon().isNull(); }));
  EXPECT_EQ(QApplication::windowIcon().cacheKey(), window()->windowIcon().cacheKey()) << "later windows inherit it";
  const QIcon icon = window()->windowIcon();
  ASSERT_FALSE(icon.isNull()) << "no icon from the resources";
  const QList<QSize> sizes = icon.availableSizes();
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side << " px missing";
  }
  // The drawing, not a blank: the tile's middle is the dark blue of the console, opaque.
  const QImage image = icon.pixmap(QSize(256, 256)).toImage();
  ASSERT_EQ(image.size(), QSize(256, 256));
  const QColor middle = image.pixelColor(128, 220);
  EXPECT_EQ(middle.alpha(), 255);
  EXPECT_GT(middle.blue(), middle.red());
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners outside the rounded tile are clear";
}

}  // namespace
}  // namespace quorl
