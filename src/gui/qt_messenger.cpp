/*
 * Puts each message in a modal QMessageBox and keeps the caller waiting in exec() until the user
 * has answered, then maps the pressed button back to an Answer.
 */
#include "gui/qt_messenger.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace dideroz {

namespace {

QMessageBox::Icon BoxIcon(Icon icon) {
  switch (icon) {
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Critical:
      return QMessageBox::Critical;
    case Icon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

Answer QtMessenger::Show(const Message& message) {
  // The texts break lines with CR LF; a label wants a plain line feed.
  QString text = QString::fromStdString(message.text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(BoxIcon(message.icon), QString::fromUtf8(kAppTitle), text,
                  QMessageBox::NoButton,
                  QApplication::activeWindow());
  // Plain text keeps Qt from guessing at rich text, so a path or name with angle brackets shows as
  // written.
  box.setTextFormat(Qt::PlainText);
  if (message.buttons == Buttons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // A default other than No, even Ok, puts the default on Yes; Escape still means No, so the two
    // can differ in one box.
    box.setDefaultButton(message.defaultAnswer == Answer::No ? QMessageBox::No
                                                              : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  return Answer::Ok;
}

}  // namespace dideroz
