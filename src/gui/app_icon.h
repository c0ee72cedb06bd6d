// The program's picture and window icon, drawn rather than shipped: a
// texture and its shrinking mip levels. The icon files of the desktop
// integration are made from the same drawing.
#ifndef DIDEROZ_GUI_APP_ICON_H_
#define DIDEROZ_GUI_APP_ICON_H_

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace dideroz {

// The picture at `side` x `side` pixels, on a transparent ground. Needs no
// application object, so build tools can draw it too.
QImage ProgramImage(int side);
QPixmap ProgramPicture(int side);
QIcon ProgramIcon();

}  // namespace dideroz

#endif  // DIDEROZ_GUI_APP_ICON_H_
