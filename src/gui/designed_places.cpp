/*
 * Turns rows of a control table into Qt geometry and text, finding each by name through RowOf,
 * which throws on a miss.
 */
#include "gui/designed_places.h"

#include <stdexcept>
#include <string>

#include <QWidget>

#include "core/layout_units.h"

namespace dideroz {

QRect PixelsOf(const UnitRect& place) {
  return QRect(LayoutPixels(place.left), LayoutPixels(place.top), LayoutPixels(place.width),
               LayoutPixels(place.height));
}

// The first match wins, and the reference is into the caller's rows, so it must not outlive them.
const ControlRow& RowOf(std::span<const ControlRow> rows, std::string_view name) {
  for (const ControlRow& row : rows) {
    if (row.name == name) return row;
  }
  throw std::logic_error("no control " + std::string(name) + " in the window's table");
}

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString TextOf(std::span<const ControlRow> rows, std::string_view name) {
  return FromView(RowOf(rows, name).text);
}

QString ToolTipOf(std::span<const ControlRow> rows, std::string_view name) {
  return FromView(RowOf(rows, name).toolTip);
}

void PlaceAsDesigned(QWidget& widget, std::span<const ControlRow> rows) {
  // A named local keeps the UTF-8 bytes alive while the string_view below points into them.
  const QByteArray name = widget.objectName().toUtf8();
  widget.setGeometry(
      PixelsOf(RowOf(rows, std::string_view(name.constData(), static_cast<std::size_t>(name.size()))).place));
}

}  // namespace dideroz
