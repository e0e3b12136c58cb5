// vcl_qt_icon_png ICON.ico OUT.png: writes the icon's largest image as a
// PNG. Exit code 1 when the icon cannot be read or the PNG not written.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vcl_qt_icon_png ICON.ico OUT.png\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "ICO");
  QImage best;
  for (int i = 0; i < reader.imageCount(); ++i) {
    reader.jumpToImage(i);
    const QImage image = reader.read();
    if (image.width() > best.width()) best = image;
  }
  if (best.isNull() || !best.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "vcl_qt_icon_png: %s cannot be made from %s\n", argv[2], argv[1]);
    return 1;
  }
  return 0;
}
