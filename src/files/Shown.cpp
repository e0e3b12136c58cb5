/*
 * Decides how a file name appears in crlf's lines. PlainLength walks a name one UTF-8 character at
 * a time, and NeedsQuoting asks for quoting when a character fails it or when the name starts with
 * ' or $. ShellQuoted builds the quoted form. ForStdOut and ForStdErr quote only when their stream
 * is a terminal, and WithShownNames splices those forms into a message at each name's offset.
 */
#include "files/Shown.h"

#include "files/Console.h"

namespace {

// The length of the character of valid UTF-8 that starts `s` and that a
// terminal shows as it is; 0 for a control character or a byte that
// starts no valid character (overlong forms, surrogates and values past
// U+10FFFF included).
std::size_t PlainLength(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x20 || c == 0x7f) return 0;
  if (c < 0x80) return 1;
  std::size_t n;
  // Lead bytes 0xc0 and 0xc1 fall to the last branch because they could only start overlong
  // two-byte forms; 0xf5 and above would pass U+10FFFF.
  unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
  // The narrowed second byte rejects overlong forms after 0xe0 and 0xf0, surrogates after 0xed
  // (0xed 0xa0 and up), and values past U+10FFFF after 0xf4.
  if (c >= 0xc2 && c <= 0xdf)
    n = 2;
  else if (c >= 0xe0 && c <= 0xef)
    n = 3, low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
  else if (c >= 0xf0 && c <= 0xf4)
    n = 4, low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
  else
    return 0;
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  if (c == 0xc2 && b(1) <= 0x9f) return 0;  // C1: U+0080 to U+009F
  return n;
}

void Escape(unsigned char c, std::string& out) {
  const char* const named = "\a\b\t\n\v\f\r";
  const char* const letters = "abtnvfr";
  for (int i = 0; named[i] != 0; ++i)
    if (c == static_cast<unsigned char>(named[i])) {
      out += '\\';
      out += letters[i];
      return;
    }
  out += '\\';
  // Three octal digits, high first: ESC (27) gives \033, as 27 >> 6 is 0, 27 >> 3 & 7 is 3 and 27
  // & 7 is 3.
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + (c >> 3 & 7));
  out += static_cast<char>('0' + (c & 7));
}

std::string Shown(const std::string& name, bool terminal) {
  return terminal && NeedsQuoting(name) ? ShellQuoted(name) : name;
}

}  // namespace

bool NeedsQuoting(std::string_view name) {
  if (!name.empty() && (name[0] == '\'' || name[0] == '$')) return true;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = PlainLength(name.substr(i));
    if (n == 0) return true;
    i += n;
  }
  return false;
}

std::string ShellQuoted(std::string_view name) {
  std::string out;
  bool escaping = false, open = false;  // in $'...', or in either
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = PlainLength(name.substr(i));
    // A run opens at the first character and wherever the kind changes, so x followed by ESC gives
    // 'x'$'\033'.
    if ((n == 0) != escaping || !open) {
      if (open) out += '\'';
      escaping = n == 0;
      out += escaping ? "$'" : "'";
      open = true;
    }
    if (n == 0) {
      Escape(static_cast<unsigned char>(name[i++]), out);
    } else {
      const std::string_view c = name.substr(i, n);
      out += c == "'" ? std::string_view("'\\''") : c;
      i += n;
    }
  }
  if (open) out += '\'';
  // An empty name comes out as '' so that it still shows on the line.
  return out.empty() ? "''" : out;
}

std::string ForStdOut(const std::string& name) {
  static const bool terminal = StdOutIsTerminal();
  return Shown(name, terminal);
}

std::string ForStdErr(const std::string& name) {
  static const bool terminal = StdErrIsTerminal();
  return Shown(name, terminal);
}

std::string WithShownNames(const std::string& m, const std::vector<Exception::TName>& names) {
  std::string out;
  std::size_t done = 0;
  for (const Exception::TName& name : names) {
    // Names must come in order of `at`, each starting at or after the end of the one before, since
    // each append counts from `done`.
    out.append(m, done, name.at - done);
    out += ForStdErr(m.substr(name.at, name.size));
    done = name.at + name.size;
  }
  return out.append(m, done, std::string::npos);
}
