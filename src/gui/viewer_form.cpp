#include "gui/viewer_form.h"

#include <optional>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>
#include <QString>
#include <QWindowStateChangeEvent>

#include <new>

#include "core/file_error.h"
#include "core/file_services.h"
#include "core/layout_units.h"
#include "gui/designed_places.h"
#include "ui/viewer_window.h"
#include "viewer/viewer_layout.h"
#include "viewer/viewer_pipeline.h"

namespace dideroz {

namespace {

// Units to pixels to the nearest pixel, halves to even, as every window does.
int Pixels(std::int32_t units) { return LayoutPixels(units); }
std::int32_t Units(int pixels) { return LayoutUnits(pixels); }

// Our range runs from 0 up to content - visible, and the area's edge moves
// left (or up) by the value: the two ends of the bar show the two ends of
// the row.
void ApplyBar(QScrollBar* bar, const BarLayout& layout) {
  if (layout.needed) {
    bar->setRange(0, -layout.limit);
    bar->setSingleStep(layout.smallChange);
    bar->setPageStep(layout.largeChange);
    bar->setEnabled(true);
  } else if (bar->isEnabled()) {
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setEnabled(false);
  }
}

}  // namespace

ViewerForm::ViewerForm(QWidget* parent)
    : QWidget(parent),
      picScroller_(new QWidget(this)),
      vbar_(new QScrollBar(Qt::Vertical, this)),
      hbar_(new QScrollBar(Qt::Horizontal, this)) {
  setWindowTitle(QStringLiteral("Viewer []"));
  const WindowRow& window = ViewerWindowRow();
  move(Pixels(window.left), Pixels(window.top));
  resize(Pixels(window.innerWidth), Pixels(window.innerHeight));

  // The controls' designed places; the first layout moves the bars to the
  // window's edges.
  picScroller_->setGeometry(PixelsOf(RowOf(ViewerControls(), "picScroller").place));
  picImage_.push_back(CreateElement());
  picImage_[0]->setGeometry(PixelsOf(RowOf(ViewerControls(), "picImage").place));

  vbar_->setGeometry(PixelsOf(RowOf(ViewerControls(), "vbar").place));
  hbar_->setGeometry(PixelsOf(RowOf(ViewerControls(), "hbar").place));
  vbar_->setEnabled(false);
  hbar_->setEnabled(false);
  // The bars lie in front of the scrolled area.
  vbar_->raise();
  hbar_->raise();

  // valueChanged covers clicks, keys and dragging alike.
  connect(hbar_, &QScrollBar::valueChanged, this, &ViewerForm::hbar_Change);
  connect(vbar_, &QScrollBar::valueChanged, this, &ViewerForm::vbar_Change);
  // The window takes the keys, whichever bar was clicked last.
  setFocusPolicy(Qt::StrongFocus);
}

QLabel* ViewerForm::CreateElement() {
  auto* element = new QLabel(picScroller_);
  element->setFrameShape(QFrame::NoFrame);
  element->setContentsMargins(0, 0, 0, 0);
  element->show();
  return element;
}

bool ViewerForm::LoadPicture(QLabel* element, const std::string& path) {
  const std::optional<std::vector<std::uint8_t>> bytes = ReadPicture(path);
  if (!bytes) return false;
  const QImage picture = QImage::fromData(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                              static_cast<qsizetype>(bytes->size())));
  if (picture.isNull()) return false;
  element->setPixmap(QPixmap::fromImage(picture));
  element->resize(picture.size());
  return true;
}

void ViewerForm::SetFile(const std::vector<std::string>& BMPfilenames,
                         const std::string& strCaption) {
  contentWidth_ = 0;
  contentHeight_ = 0;
  invalidImage_ = false;
  // A window filled again starts from its one designed element.
  while (picImage_.size() > 1) {
    delete picImage_.back();
    picImage_.pop_back();
  }
  picImage_[0]->clear();

  setWindowTitle(QString::fromStdString(ViewerCaption(strCaption)));
  if (BMPfilenames.empty()) {
    ShowInvalidImage();
    return;
  }

  const PictureRow row = LayOutPictures(
      BMPfilenames.size(),
      [&](std::size_t i, const PicturePlace& place) -> std::optional<PictureSize> {
        if (i > 0) picImage_.push_back(CreateElement());
        QLabel* element = picImage_[i];
        element->move(Pixels(place.left), Pixels(place.top));
        if (!LoadPicture(element, BMPfilenames[i])) return std::nullopt;
        return PictureSize{Units(element->width()), Units(element->height())};
      });
  contentWidth_ = row.contentWidth;
  contentHeight_ = row.contentHeight;
  if (!row.complete) {
    ShowInvalidImage();
    return;
  }
  picScroller_->resize(Pixels(contentWidth_), Pixels(contentHeight_));
  if (isVisible() && !isMinimized()) LayoutScrollBars();
}

void ViewerForm::ShowInvalidImage() {
  invalidImage_ = true;
  QApplication::beep();
  setCursor(Qt::ArrowCursor);
  setWindowTitle(QString::fromLatin1(kInvalidImageCaption));
  picImage_[0]->clear();
  hbar_->setValue(0);
  vbar_->setValue(0);
  hbar_->setEnabled(false);
  vbar_->setEnabled(false);
}

void ViewerForm::LayoutScrollBars() {
  const ScrollBarsLayout layout =
      dideroz::LayoutScrollBars(Units(width()), Units(height()), contentWidth_, contentHeight_);
  hbar_->setGeometry(Pixels(layout.horizontal.left), Pixels(layout.horizontal.top),
                     Pixels(layout.horizontal.length), Pixels(kScrollBarThickness));
  ApplyBar(hbar_, layout.horizontal);
  vbar_->setGeometry(Pixels(layout.vertical.left), Pixels(layout.vertical.top),
                     Pixels(kScrollBarThickness), Pixels(layout.vertical.length));
  ApplyBar(vbar_, layout.vertical);
}

void ViewerForm::hbar_Change(int value) {
  picScroller_->move(-Pixels(value), picScroller_->y());
  picImage_[0]->setFocus();
}

void ViewerForm::vbar_Change(int value) {
  picScroller_->move(picScroller_->x(), -Pixels(value));
  picImage_[0]->setFocus();
}

void ViewerForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!isMinimized()) LayoutScrollBars();
}

void ViewerForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A minimized window keeps its bars as they were.
  if (isVisible() && !isMinimized()) LayoutScrollBars();
}

void ViewerForm::wheelEvent(QWheelEvent* event) {
  // A wheel that turns up and down moves the row sideways while it is only
  // too wide (a row of levels usually is), as in other scrolling windows;
  // the bar does the stepping, at the system's lines per notch.
  const bool sideways = event->angleDelta().y() == 0 || event->modifiers() & Qt::ShiftModifier;
  QScrollBar* bar = sideways || !vbar_->isEnabled() ? hbar_ : vbar_;
  if (!bar->isEnabled()) {
    event->ignore();
    return;
  }
  // Shift only chooses the direction here; passed on, the bar would take it
  // as a page a notch.
  const QPoint angle = event->angleDelta();
  QWheelEvent step(event->position(), event->globalPosition(), event->pixelDelta(),
                   QPoint(0, angle.y() != 0 ? angle.y() : angle.x()), event->buttons(),
                   event->modifiers() & ~Qt::ShiftModifier, event->phase(), event->inverted(),
                   event->source());
  QCoreApplication::sendEvent(bar, &step);
  event->setAccepted(step.isAccepted());
}

void ViewerForm::keyPressEvent(QKeyEvent* event) {
  struct Move {
    QScrollBar* bar;
    QAbstractSlider::SliderAction action;
  };
  std::optional<Move> move;
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Left: move = Move{hbar_, QAbstractSlider::SliderSingleStepSub}; break;
    case Qt::Key_Right: move = Move{hbar_, QAbstractSlider::SliderSingleStepAdd}; break;
    case Qt::Key_Up: move = Move{vbar_, QAbstractSlider::SliderSingleStepSub}; break;
    case Qt::Key_Down: move = Move{vbar_, QAbstractSlider::SliderSingleStepAdd}; break;
    case Qt::Key_PageUp: move = Move{vbar_, QAbstractSlider::SliderPageStepSub}; break;
    case Qt::Key_PageDown: move = Move{vbar_, QAbstractSlider::SliderPageStepAdd}; break;
    // Home and End go to the ends of the row; with Ctrl, to the top and
    // the bottom.
    case Qt::Key_Home:
      move = Move{control ? vbar_ : hbar_, QAbstractSlider::SliderToMinimum};
      break;
    case Qt::Key_End:
      move = Move{control ? vbar_ : hbar_, QAbstractSlider::SliderToMaximum};
      break;
    default: break;
  }
  if (!move) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Page keys in a window that is only too wide page sideways.
  const bool page = move->action == QAbstractSlider::SliderPageStepSub ||
                    move->action == QAbstractSlider::SliderPageStepAdd;
  if (page && !vbar_->isEnabled()) move->bar = hbar_;
  if (move->bar->isEnabled()) move->bar->triggerAction(move->action);
  event->accept();
}

void ViewerForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  if ((change->oldState() & Qt::WindowMinimized) && !isMinimized()) LayoutScrollBars();
}

ViewerForm* OpenViewerWindow(const std::vector<std::string>& BMPfilenames,
                             const std::string& strCaption) {
  auto* form = new ViewerForm();
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->SetFile(BMPfilenames, strCaption);
  form->show();
  return form;
}

void OpenMipViewer(const std::string& path, Messenger& messenger) {
  ShowMipViewer(path, messenger, OpenViewerWindow);
}

}  // namespace dideroz
