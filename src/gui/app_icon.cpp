#include "gui/app_icon.h"

#include <QColor>
#include <QPainter>

namespace dideroz {

QImage ProgramImage(int side) {
  QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(Qt::NoPen);
  // Each level half the size of the one before, laid left to right along
  // the bottom, as a mip chain is usually drawn.
  const QColor colours[] = {QColor(40, 110, 190), QColor(70, 150, 90), QColor(210, 150, 40),
                            QColor(190, 70, 60), QColor(120, 80, 170)};
  int x = 0;
  int level = side * 5 / 8;
  for (const QColor& colour : colours) {
    if (level < 1) break;
    painter.setBrush(colour);
    painter.drawRect(x, side - level, level, level);
    x += level;
    level /= 2;
  }
  painter.end();
  return picture;
}

QPixmap ProgramPicture(int side) { return QPixmap::fromImage(ProgramImage(side)); }

QIcon ProgramIcon() {
  QIcon icon;
  for (const int side : {16, 32, 48, 64}) icon.addPixmap(ProgramPicture(side));
  return icon;
}

}  // namespace dideroz
