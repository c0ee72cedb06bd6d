#include "gui/link_label.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPalette>

#include "ui/colour_contrast.h"

namespace dideroz {

namespace {

Rgb ToRgb(const QColor& colour) {
  return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
             static_cast<std::uint8_t>(colour.blue())};
}

// The designed blue, or the theme's link colour where the blue would not be
// readable on the window (a dark theme).
void ApplyLinkColour(QLabel& label) {
  const QPalette theme = label.parentWidget() != nullptr ? label.parentWidget()->palette()
                                                         : QPalette();
  const Rgb shown = ReadableLinkColour(Rgb{0, 0, 255}, ToRgb(theme.color(QPalette::Link)),
                                       ToRgb(theme.color(QPalette::Window)));
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, QColor(shown.red, shown.green, shown.blue));
  label.setPalette(palette);
}

// Chooses the colour again when the desktop's theme changes.
class ThemeWatch : public QObject {
 public:
  explicit ThemeWatch(QLabel& label) : QObject(&label), label_(label) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window around the label takes a new theme as a change of its
    // palette; the label's own palette is set, so it hears only of the
    // application's.
    const QEvent::Type type = event->type();
    if ((watched == label_.parentWidget() && type == QEvent::PaletteChange) ||
        (watched == &label_ && type == QEvent::ApplicationPaletteChange)) {
      ApplyLinkColour(label_);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QLabel& label_;
};

}  // namespace

void StyleAsLink(QLabel& label, QFont font) {
  font.setUnderline(true);
  label.setFont(font);
  ApplyLinkColour(label);
  auto* watch = new ThemeWatch(label);
  label.installEventFilter(watch);
  if (label.parentWidget() != nullptr) label.parentWidget()->installEventFilter(watch);
  label.setCursor(Qt::PointingHandCursor);
}

}  // namespace dideroz
