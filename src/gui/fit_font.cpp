#include "gui/fit_font.h"

#include <span>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "ui/caption_fit.h"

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
    // The caption is cut where it is wider than the room the style leaves
    // beside the box.
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    const MeasuredCaption caption{ControlKind::CheckBox,
                                  check->fontMetrics().horizontalAdvance(Caption(*check)),
                                  check->width(), check->fontMetrics().height(), check->height()};
    return CaptionsFit(std::span(&caption, 1), 0, check->width() - room.width());
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
    const MeasuredCaption caption{ControlKind::Button,
                                  button->fontMetrics().horizontalAdvance(Caption(*button)),
                                  button->width()};
    return CaptionsFit(std::span(&caption, 1), kButtonPadding / 2, 0);
  }
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return true;
    const MeasuredCaption caption =
        label->wordWrap()
            ? MeasuredCaption{ControlKind::Label, 0, label->width(),
                              label->heightForWidth(label->width()), label->height()}
            : MeasuredCaption{ControlKind::Label, label->sizeHint().width(), label->width()};
    return CaptionsFit(std::span(&caption, 1), 0, 0);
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
  const double start = font.pointSizeF();
  if (start <= 0) return;  // a pixel-sized font: leave it alone
  // Half points down from the present size, to 6 points or just below.
  int steps = 0;
  while (start - steps * 0.5 > kSmallestPoints) ++steps;
  const auto setSize = [&](int size) {
    const double points = start - (steps - size) * 0.5;
    if (window.font().pointSizeF() == points) return;
    font.setPointSizeF(points);
    window.setFont(font);
  };
  const int size = FittingFontSize(steps, 0, [&](int candidate) {
    setSize(candidate);
    return CaptionsFit(window);
  });
  setSize(size);
}

}  // namespace dideroz
