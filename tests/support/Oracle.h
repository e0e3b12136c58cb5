// The conversion rule told naively, as a check for the real one: cut the
// text into lines at CR LF, CR and LF, then put CR LF behind each line.
#pragma once

#include <string>
#include <vector>

inline std::string OracleCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}
