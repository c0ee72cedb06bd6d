// The icon files of the desktop integration against the picture the windows
// draw: the hand-written SVG must look the same at every installed size.
#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "gui/app_icon.h"

namespace dideroz::testing {
namespace {

// Pixels whose colour or coverage differ by more than rounding would.
int DifferentPixels(const QImage& a, const QImage& b) {
  int different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      if (most > 32) ++different;
    }
  }
  return different;
}

TEST(AppIcon, TheSvgLooksLikeTheDrawnPictureAtEverySize) {
  QSvgRenderer svg(QStringLiteral(DIDEROZ_ICON_SVG));
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 64, 64));
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage rendered(side, side, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    svg.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    const QImage drawn = ProgramImage(side);
    ASSERT_EQ(drawn.size(), rendered.size());
    // On the SVG's own grid of 64 and its multiples the two are the same
    // picture. At other sizes the drawing rounds its edges down to whole
    // pixels, which moves each by less than one: only the pixels along the
    // squares' top and right edges may differ, some 2.2 x side of them; a
    // wrong colour or place shows on far more.
    const int different = DifferentPixels(drawn, rendered);
    if (side % 64 == 0) {
      EXPECT_EQ(different, 0) << side;
    } else {
      EXPECT_LE(different, 5 * side / 2) << side;
    }
  }
}

}  // namespace
}  // namespace dideroz::testing
