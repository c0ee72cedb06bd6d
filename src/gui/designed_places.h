// The Qt windows put their controls where the window tables of ui/ say,
// the same rows the native windows are built from.
#ifndef DIDEROZ_GUI_DESIGNED_PLACES_H_
#define DIDEROZ_GUI_DESIGNED_PLACES_H_

#include <span>
#include <string_view>

#include <QRect>
#include <QString>

#include "ui/window_tables.h"

class QWidget;

namespace dideroz {

// A place in layout units as pixels.
QRect PixelsOf(const UnitRect& place);

// The row of the control named `name`; std::logic_error for a name the
// table does not hold, which is a fault of the window's code.
const ControlRow& RowOf(std::span<const ControlRow> rows, std::string_view name);

// The row's caption and tool tip, as Qt texts.
QString TextOf(std::span<const ControlRow> rows, std::string_view name);
QString ToolTipOf(std::span<const ControlRow> rows, std::string_view name);

// Puts `widget` at the place its table row gives (found by the widget's
// object name), relative to its frame as the row says.
void PlaceAsDesigned(QWidget& widget, std::span<const ControlRow> rows);

}  // namespace dideroz

#endif  // DIDEROZ_GUI_DESIGNED_PLACES_H_
