/*
 * Builds a fixed-size dialog in its constructor and answers two actions from it. The controls are
 * created and placed from the rows of one table, then the texts are filled in, and only then are
 * the fonts and the address label's width adjusted, since both depend on the final captions. A
 * click on the address reaches the event filter, which hands the mail link to a replaceable
 * function; the other button starts an external tool or falls back to a message.
 */
#include "gui/frm_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include "ui/about_texts.h"
#include "gui/app_icon.h"
#include "gui/designed_places.h"
#include "gui/fit_font.h"
#include "gui/link_label.h"
#include "core/layout_units.h"
#include "core/platform.h"

namespace dideroz {

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const std::string& text) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  // Markup characters in a text are shown as they are; the default format would guess at rich
  // text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// One stroke of the etched rule, from (x1, y) to x2 in layout units,
// `thickness` pixels thick.
QFrame* MakeRuleLine(QWidget* parent, const char* name, int x1, int x2, int y,
                     int thickness, const QColor& colour) {
  auto* line = new QFrame(parent);
  line->setObjectName(QString::fromUtf8(name));
  // The + 1 counts both end pixels: a stroke from pixel 10 to pixel 50 is 41 wide.
  line->setGeometry(LayoutPixels(x1), LayoutPixels(y), LayoutPixels(x2) - LayoutPixels(x1) + 1,
                    thickness);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, colour);
  line->setPalette(palette);
  // A plain child widget does not paint its own background, so without this the colour would never
  // show.
  line->setAutoFillBackground(true);
  return line;
}

}  // namespace

frmAbout::frmAbout(Messenger& messenger, QWidget* parent)
    : QDialog(parent), messenger_(messenger), navigator_(&frmAbout::Navigate) {
  setObjectName(QStringLiteral("frmAbout"));
  // CustomizeWindowHint drops the default title bar buttons, leaving just the title and the close
  // button named here.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(ProgramIcon());
  const WindowRow& window = AboutWindowRow();
  setFixedSize(LayoutPixels(window.innerWidth), LayoutPixels(window.innerHeight));
  // An explicit move also keeps QDialog from centring itself when first shown.
  move(LayoutPixels(window.left), LayoutPixels(window.top));

  auto* picIcon = new QLabel(this);
  picIcon->setObjectName(QStringLiteral("picIcon"));
  picIcon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  picIcon->setAlignment(Qt::AlignCenter);
  picIcon->setPixmap(ProgramPicture(48));
  PlaceAsDesigned(*picIcon, AboutControls());

  auto* lblTitle = MakeLabel(this, "lblTitle", "");
  PlaceAsDesigned(*lblTitle, AboutControls());
  auto* lblVersion = MakeLabel(this, "lblVersion", "");
  PlaceAsDesigned(*lblVersion, AboutControls());

  lblEmail_ = MakeLabel(this, "lblEmail", ContactAddress);
  QFont mailFont(QStringLiteral("MS Sans Serif"));
  mailFont.setPointSizeF(8.25);
  StyleAsLink(*lblEmail_, mailFont);
  // QLabel has no clicked signal, so the mouse release is caught in eventFilter.
  lblEmail_->installEventFilter(this);
  PlaceAsDesigned(*lblEmail_, AboutControls());

  auto* lblDescription = MakeLabel(this, "lblDescription", "");
  lblDescription->setWordWrap(true);
  PlaceAsDesigned(*lblDescription, AboutControls());

  // The etched rule: a grey stroke along its top, a white one a pixel
  // below and in.
  const UnitRect rule = RowOf(AboutControls(), "Line1").place;
  // The last unit inside the rule: left 100 and width 50 end at 149.
  const int ruleEnd = rule.left + rule.width - 1;
  MakeRuleLine(this, "Line1_1", rule.left, ruleEnd, rule.top, 1, Qt::gray);
  MakeRuleLine(this, "Line1_0", rule.left + kLayoutUnitsPerPixel, ruleEnd,
               rule.top + kLayoutUnitsPerPixel, 2, Qt::white);

  auto* lblDisclaimer = MakeLabel(this, "lblDisclaimer", "");
  lblDisclaimer->setWordWrap(true);
  PlaceAsDesigned(*lblDisclaimer, AboutControls());

  auto* cmdOK = new QPushButton(TextOf(AboutControls(), "cmdOK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  // Enter presses this button unless another push button of the dialog has the focus.
  cmdOK->setDefault(true);
  PlaceAsDesigned(*cmdOK, AboutControls());
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);

  auto* cmdSysInfo = new QPushButton(TextOf(AboutControls(), "cmdSysInfo"), this);
  cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
  PlaceAsDesigned(*cmdSysInfo, AboutControls());
  connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });

  // The load of the box.
  setWindowTitle(QString::fromStdString(AboutCaption()));
  lblVersion->setText(QString::fromUtf8(RightsNotice));
  lblTitle->setText(QString::fromStdString(TitleLine()));
  QString description = QString::fromStdString(DescriptionText());
  description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lblDescription->setText(description);
  lblDisclaimer->setText(QString::fromUtf8(TermsNotice));
  cmdOK->setFocus();
  FitFontToCaptions(*this);
  // The address keeps its own size. Where the desktop's font is wider than
  // the one the box was drawn for, its label grows to the right, into the
  // empty space beside it, rather than cutting the address off.
  const int addressWidth = lblEmail_->sizeHint().width();
  // Grows only: a place 120 pixels wide becomes 150 for an address that needs 150, and stays 120
  // for one that needs 90.
  if (addressWidth > lblEmail_->width()) lblEmail_->resize(addressWidth, lblEmail_->height());
}

void frmAbout::Navigate(const std::string& NavTo) {
  // Whatever the desktop answers is of no concern: without a mail program
  // nothing happens.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(NavTo), QUrl::TolerantMode));
}

void frmAbout::SetNavigator(std::function<void(const std::string&)> navigator) {
  // Must not be empty: a click calls it unchecked, and an empty std::function throws.
  navigator_ = std::move(navigator);
}

void frmAbout::StartSysInfo() {
  const std::optional<std::string> tool =
      FindSystemInfoTool(EnvironmentValue("PATH").value_or(std::string()));
  // No tool found and a tool that fails to start both fall through to the message.
  if (tool && QProcess::startDetached(QString::fromStdString(*tool), QStringList())) return;
  ShowOk(messenger_, kSysInfoUnavailableText, Icon::None);
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, which is valid for mouse events alone.
  if (watched == lblEmail_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    navigator_(MailLink());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace dideroz
