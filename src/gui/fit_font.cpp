#include "gui/fit_font.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace dideroz {

namespace {

// Room a push button's frame leaves around its caption.
constexpr int kButtonPadding = 8;
constexpr double kSmallestPoints = 6.0;

// A button's caption as it is drawn: without the ampersand that marks its
// Alt key.
QString Caption(const QAbstractButton& button) {
  QString caption = button.text();
  caption.remove(QLatin1Char('&'));
  return caption;
}

bool Fits(const QWidget& widget, double windowPoints) {
  const QWidget* parent = widget.parentWidget();
  if (parent != nullptr && !parent->rect().contains(widget.geometry())) return true;
  // A control with a size of its own does not follow the window's font, so
  // lowering that cannot help it.
  if (widget.font().pointSizeF() != windowPoints) return true;
  if (const auto* check = qobject_cast<const QCheckBox*>(&widget)) {
    // The caption is cut where it is wider than the room beside the box.
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    return check->fontMetrics().horizontalAdvance(Caption(*check)) <= room.width() &&
           check->fontMetrics().height() <= check->height();
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
    return button->fontMetrics().horizontalAdvance(Caption(*button)) + kButtonPadding <=
           button->width();
  }
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return true;
    if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
    return label->sizeHint().width() <= label->width();
  }
  return true;
}

}  // namespace

bool CaptionsFit(const QWidget& window) {
  const QList<QWidget*> children = window.findChildren<QWidget*>();
  const double points = window.font().pointSizeF();
  for (const QWidget* child : children) {
    if (!Fits(*child, points)) return false;
  }
  return true;
}

void FitFontToCaptions(QWidget& window) {
  QFont font = window.font();
  if (font.pointSizeF() <= 0) return;  // a pixel-sized font: leave it alone
  while (!CaptionsFit(window) && font.pointSizeF() > kSmallestPoints) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
    window.setFont(font);
  }
}

}  // namespace dideroz
