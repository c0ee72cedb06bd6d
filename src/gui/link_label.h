// Labels that act as links: the mail address of the About box and the
// directory window's "Clear".
#ifndef DIDEROZ_GUI_LINK_LABEL_H_
#define DIDEROZ_GUI_LINK_LABEL_H_

#include <QFont>

class QLabel;

namespace dideroz {

// Shows `label` in `font`, underlined and blue (the theme's link colour
// where blue would not be readable on the window), with the pointing hand
// over it. The caller handles its clicks.
void StyleAsLink(QLabel& label, QFont font);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_LINK_LABEL_H_
