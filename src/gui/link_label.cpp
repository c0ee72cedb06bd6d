#include "gui/link_label.h"

#include <QLabel>
#include <QPalette>

namespace dideroz {

void StyleAsLink(QLabel& label, QFont font) {
  font.setUnderline(true);
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label.setPalette(palette);
  label.setCursor(Qt::PointingHandCursor);
}

}  // namespace dideroz
