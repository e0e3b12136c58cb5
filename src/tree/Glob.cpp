/*
 * Matches a whole text against a glob by walking the pattern and the text as pointer ranges,
 * recursing at each star to try every place where its run can end. The matcher's rules decide, in
 * every comparison, set and range, whether a backslash escapes or separates and whether letters
 * match either case.
 */
#include "tree/Glob.h"

namespace {

class TMatcher {
 public:
  explicit TMatcher(TGlobRules rules) : rules_(rules) {}

  bool Match(const char* p, const char* pe, const char* t, const char* te) const {
    while (p < pe) {
      const char c = *p++;
      if (c == '*') {
        while (p < pe && *p == '*') ++p;
        // The star takes no '/', and as many other characters as the rest
        // of the pattern leaves.
        for (const char* s = t;; ++s) {
          // For "a*c" on "abc", the star first takes nothing and "c" fails on "bc"; it then takes
          // "b", and "c" matches "c".
          if (Match(p, pe, s, te)) return true;
          if (s == te || IsSeparator(*s)) return false;
        }
      }
      // Every pattern character left after a star needs a text character.
      if (t == te) return false;
      if (c == '?') {
        if (IsSeparator(*t)) return false;
        ++t;
        continue;
      }
      if (c == '[') {
        const char* end = ClassEnd(p, pe);
        if (end != nullptr) {
          if (IsSeparator(*t) || !InClass(p, end, *t)) return false;
          p = end + 1;
          ++t;
          continue;
        }
        // No closing bracket: a '[' as it is.
      }
      char want = c;
      // Outside Windows rules, a backslash takes the next character literally; a backslash that
      // ends the pattern matches a backslash.
      if (c == '\\' && !rules_.backslashSeparates && p < pe) want = *p++;
      // A separator in the pattern matches any separator, so under Windows rules a slash matches a
      // backslash.
      if (IsSeparator(want) ? !IsSeparator(*t) : !Same(want, *t)) return false;
      ++t;
    }
    // The pattern is used up, so the text must be used up too.
    return t == te;
  }

 private:
  bool IsSeparator(char c) const { return c == '/' || (c == '\\' && rules_.backslashSeparates); }

  char Lower(char c) const {
    return rules_.ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  bool Same(char a, char b) const { return Lower(a) == Lower(b); }

  // The ']' that closes a set opened before p, or none.
  const char* ClassEnd(const char* p, const char* pe) const {
    if (p < pe && (*p == '!' || *p == '^')) ++p;
    if (p < pe && *p == ']') ++p;  // a ']' first is one of the set
    for (; p < pe; ++p) {
      if (*p == ']') return p;
      // An escaped ']' does not close the set.
      if (*p == '\\' && !rules_.backslashSeparates && p + 1 < pe) ++p;
    }
    return nullptr;
  }

  bool InClass(const char* p, const char* end, char c) const {
    bool negate = false;
    if (*p == '!' || *p == '^') {
      negate = true;
      ++p;
    }
    bool found = false;
    const auto u = [](char x) { return static_cast<unsigned char>(x); };
    while (p < end) {
      char lo = *p++;
      if (lo == '\\' && !rules_.backslashSeparates && p < end) lo = *p++;
      char hi = lo;
      // A '-' with no character after it before the ']' is itself a member, as is a '-' at the
      // start of the set.
      if (p + 1 < end && *p == '-') {
        hi = p[1];
        p += 2;
        if (hi == '\\' && !rules_.backslashSeparates && p < end) hi = *p++;
      }
      const char a = Lower(c);
      const char b =
          rules_.ignoreCase && a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a;
      // The character is tried in both cases, so with ignoreCase [A-Z] takes 'q'. Bytes compare as
      // unsigned, so those above 0x7F sort after ASCII.
      if ((u(lo) <= u(a) && u(a) <= u(hi)) || (u(lo) <= u(b) && u(b) <= u(hi))) found = true;
    }
    return found != negate;
  }

  TGlobRules rules_;
};

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& text, TGlobRules rules) {
  const char* p = pattern.data();
  const char* t = text.data();
  return TMatcher(rules).Match(p, p + pattern.size(), t, t + text.size());
}
