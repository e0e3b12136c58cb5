// The files of a drop: text/uri-list, as file managers on X11 send it.
#include <cctype>

#include "vcl/qt/QtBackend.h"

namespace vclqt {
namespace {

// The value of a hexadecimal digit of either case; -1 for any other character, which LocalFileName
// takes as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The name of a local file that `uri` gives, or false.
bool LocalFileName(std::string_view uri, const std::string& hostName, std::string& name) {
  // The scheme is matched without case, so "FILE:/x" is taken as well.
  if (uri.size() < 5 || !SameIgnoringCase(uri.substr(0, 5), "file:")) return false;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    const std::size_t slash = rest.find('/', 2);
    if (slash == std::string_view::npos) return false;
    const std::string_view host = rest.substr(2, slash - 2);
    if (!host.empty() && !SameIgnoringCase(host, "localhost") &&
        (hostName.empty() || !SameIgnoringCase(host, hostName)))
      return false;
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  name.clear();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '?' || c == '#') return false;  // a query or a fragment names no file
    if (c != '%') {
      name += c;
      continue;
    }
    // Both digits must lie inside the text: a trailing "%4" gives -1. "%41" gives 4 * 16 + 1 = 65.
    const int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
    if (low < 0 || (high == 0 && low == 0)) return false;  // no escape, or a NUL byte
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

std::vector<std::string> LocalFileNames(std::string_view uriList, const std::string& hostName) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < uriList.size()) {
    std::size_t end = uriList.find('\n', start);
    if (end == std::string_view::npos) end = uriList.size();
    std::string_view line = uriList.substr(start, end - start);
    // Lines of a uri-list end in CR LF; the CR is trimmed with the other spaces below.
    start = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
      line.remove_prefix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string name;
    // One URI that is not a local file empties the whole result.
    if (!LocalFileName(line, hostName, name)) return {};
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vclqt
