// Opens the mip viewer on a texture and saves a picture of its window:
//   viewer_shot TEXTURE.ace OUTPUT.png [WIDTH HEIGHT]
// WIDTH and HEIGHT are the window's inner size in pixels. On an X display
// the picture is cut from the screen, so it shows the window manager's frame
// and caption too; elsewhere it is the window's inner area. Messages are
// printed on the error stream.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QPixmap>
#include <QTimer>

#include "core/messages.h"
#include "gui/viewer_form.h"
#include "viewer/viewer_pipeline.h"

namespace {

class PrintingMessenger : public dideroz::Messenger {
 public:
  dideroz::Answer Show(const dideroz::Message& message) override {
    std::fprintf(stderr, "%s: %s\n", dideroz::kAppTitle, message.text.c_str());
    return message.defaultAnswer;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: viewer_shot TEXTURE.ace OUTPUT.png [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::string output = argv[2];
  PrintingMessenger messenger;
  dideroz::ViewerForm* form = nullptr;
  dideroz::ShowMipViewer(argv[1], messenger,
                         [&form](const std::vector<std::string>& bitmaps,
                                 const std::string& caption) {
                           form = dideroz::OpenViewerWindow(bitmaps, caption);
                         });
  if (form == nullptr) return 1;
  if (argc >= 5) form->resize(std::atoi(argv[3]), std::atoi(argv[4]));

  // Give the window system time to map and paint the window first.
  int status = 1;
  QTimer::singleShot(1500, form, [&]() {
    const QRect frame = form->frameGeometry();
    const QPixmap shot = QGuiApplication::platformName() == QStringLiteral("xcb")
                             ? form->screen()->grabWindow(0, frame.x(), frame.y(),
                                                          frame.width(), frame.height())
                             : form->grab();
    status = shot.save(QString::fromStdString(output)) ? 0 : 1;
    form->close();
  });
  app.exec();
  return status;
}
