/*
 * Takes the file name after the last delimiter, cuts it at its first dot, and lower-cases all but
 * its first character. Both scans step over whole double-byte characters, so a second byte is
 * never matched.
 */
#include "vcl/Title.h"

#include "rtl/LeadBytes.h"

namespace {

// The length of the character at `i`: 2 for a lead byte with a byte after it.
std::size_t CharLength(const std::string& s, std::size_t i, const TLeadByteSet& leadBytes) {
  // A lead byte in the last position counts as one byte, so no step runs past the end.
  return leadBytes.Contains(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

}  // namespace

std::string TitleFromExeName(const std::string& exePath, char delimiter,
                             const TLeadByteSet& leadBytes,
                             const std::function<std::string(const std::string&)>& lowerCase) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < exePath.size(); i += CharLength(exePath, i, leadBytes))
    if (exePath[i] == delimiter) start = i + 1;
  std::string name = exePath.substr(start);
  for (std::size_t i = 0; i < name.size(); i += CharLength(name, i, leadBytes))
    if (name[i] == '.') {
      name.resize(i);
      break;
    }
  // An empty name never reaches lowerCase.
  if (name.empty()) return name;
  const std::size_t first = CharLength(name, 0, leadBytes);
  return name.substr(0, first) + lowerCase(name.substr(first));
}
