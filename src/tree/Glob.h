// The patterns of --include and --exclude, matched as fnmatch(3) matches
// with FNM_PATHNAME: * any run of characters and ? any one, neither of
// them a '/'; [abc], [a-z] and [!abc] (or [^abc]) one character of a set
// or outside it, never a '/'; \ takes the next character as it is. A
// leading dot is matched by * and ? as any other character. Bytes are
// characters.
#pragma once

#include <string>

struct TGlobRules {
  bool ignoreCase = false;          // A to Z match a to z too
  bool backslashSeparates = false;  // \ is a '/' (Windows), not an escape
};

// Whether `text` matches `pattern` as a whole.
bool GlobMatches(const std::string& pattern, const std::string& text, TGlobRules rules);
