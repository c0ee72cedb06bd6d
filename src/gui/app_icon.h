// The program's picture and window icon, drawn rather than shipped: a
// texture and its shrinking mip levels.
#ifndef DIDEROZ_GUI_APP_ICON_H_
#define DIDEROZ_GUI_APP_ICON_H_

#include <QIcon>
#include <QPixmap>

namespace dideroz {

QPixmap ProgramPicture(int side);
QIcon ProgramIcon();

}  // namespace dideroz

#endif  // DIDEROZ_GUI_APP_ICON_H_
