// Saves the program's icon, as the windows draw it, as PNG files for the
// desktop's icon theme:
//   icon_png FOLDER SIDE...
// writes FOLDER/SIDE.png for each SIDE. Needs no display.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QImage>
#include <QString>

#include "gui/app_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: icon_png FOLDER SIDE...\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "icon_png: cannot make the folder %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long side = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || side < 1 || side > 1024) {
      std::fprintf(stderr, "icon_png: not a side in pixels: %s\n", argv[i]);
      return 2;
    }
    const QString file = folder.filePath(QString::number(side) + QStringLiteral(".png"));
    if (!dideroz::ProgramImage(static_cast<int>(side)).save(file, "PNG")) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
