// The byte notation of the rule tables: "A CR LF B" is the bytes a 0D 0A b;
// A and B are ordinary bytes, L a lead byte (81), NUL 00; "empty" is the
// empty text. Lines are written "[A] [] [B]", "none" for no lines.
#pragma once

#include <sstream>
#include <string>

#include "support/LineList.h"

constexpr char kLead = '\x81';

inline std::string Bytes(const std::string& notation) {
  std::istringstream in(notation);
  std::string out, word;
  while (in >> word) {
    if (word == "empty") continue;
    if (word == "CR")
      out += '\r';
    else if (word == "LF")
      out += '\n';
    else if (word == "NUL")
      out += '\0';
    else if (word == "L")
      out += kLead;
    else if (word == "A")
      out += 'a';
    else if (word == "B")
      out += 'b';
    else
      out += word;  // plain letters, as in the worked examples
  }
  return out;
}

inline std::string Show(const TStringList& list) {
  if (list.Count() == 0) return "none";
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    if (i) out += ' ';
    out += '[';
    std::string_view line = list.Strings(i);
    for (std::size_t j = 0; j < line.size(); ++j) {
      if (j) out += ' ';
      out += line[j] == kLead ? std::string("L")
                              : std::string(1, static_cast<char>(line[j] - 'a' + 'A'));
    }
    out += ']';
  }
  return out;
}
