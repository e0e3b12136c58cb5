// What the portable layer asks of the system: the executable's name,
// lower-casing, the form descriptions, the screen's resolution and text
// sizes.
#include <QFontMetrics>
#include <QLocale>
#include <cctype>

#include "vcl/EmbeddedResources.h"
#include "vcl/qt/QtBackend.h"
#include "vcl/qt/QtCalls.h"

namespace vclqt {

std::string TQtToolkit::ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = Calls().ReadLink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);  // perhaps cut short: try a larger buffer
  }
}

// After the user's locale where the text is UTF-8; bytes that are not
// are left alone, and only ASCII letters among them are lowered.
std::string TQtToolkit::LowerCase(const std::string& text) {
  const QString s = ToQt(text);
  if (FromQt(s) == text) return FromQt(QLocale::system().toLower(s));
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x80)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string TQtToolkit::FindFormDescription(const std::string& className) {
  if (!HasEmbeddedResource(className))
    throw EResNotFound(FormatName(SystemText(u8"Ressource %s nicht gefunden"), className));
  return FindEmbeddedResource(className);
}

int TQtToolkit::ScreenPixelsPerInch() { return Calls().LogicalDpi(); }

// One line's height, ascent and descent, whatever the text: the font's
// cell, as the panel lays out its caption in it.
int TQtToolkit::TextHeight(const TFont& font, const std::string& text) {
  return text.empty() ? 0 : QFontMetrics(QFontOf(font)).height();
}

}  // namespace vclqt
