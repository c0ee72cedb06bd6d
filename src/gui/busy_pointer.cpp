/*
 * Sets the wait cursor on a window and its cursor-owning descendants, and puts back the saved
 * state on destruction.
 */
#include "gui/busy_pointer.h"

namespace dideroz {

BusyPointer::BusyPointer(QWidget& window) {
  Cover(window);
  const QList<QWidget*> children = window.findChildren<QWidget*>();
  for (QWidget* child : children) {
    if (child->testAttribute(Qt::WA_SetCursor)) Cover(*child);
  }
}

BusyPointer::~BusyPointer() {
  for (auto& [widget, own] : saved_) {
    if (widget.isNull()) continue;
    if (own) {
      widget->setCursor(*own);
    } else {
      widget->unsetCursor();
    }
  }
}

void BusyPointer::Cover(QWidget& widget) {
  std::optional<QCursor> own;
  // Must precede setCursor below, which sets this attribute; cursor() alone would also return an
  // inherited pointer.
  if (widget.testAttribute(Qt::WA_SetCursor)) own = widget.cursor();
  saved_.emplace_back(QPointer<QWidget>(&widget), std::move(own));
  widget.setCursor(Qt::WaitCursor);
}

}  // namespace dideroz
