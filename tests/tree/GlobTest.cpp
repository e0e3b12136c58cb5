// The patterns of --include and --exclude.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tree/Glob.h"
#ifndef _WIN32
#include <fnmatch.h>
#endif

namespace {

struct TCase {
  const char* pattern;
  const char* text;
  bool matches;
};

const TCase kCases[] = {
    {"*.txt", "a.txt", true},
    {"*.txt", ".txt", true},  // a leading dot is no special case
    {"*.txt", "a.txt.bak", false},
    {"*.txt", "dir/a.txt", false},  // * takes no '/'
    {"*/*.txt", "dir/a.txt", true},
    {"docs/*", "docs/a/b", false},
    {"?", "a", true},
    {"?", "", false},
    {"?", "/", false},
    {"a?c", "abc", true},
    {"[abc].c", "b.c", true},
    {"[!abc].c", "b.c", false},
    {"[^abc].c", "d.c", true},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[]]", "]", true},
    {"[!]]", "a", true},
    {"[a/b]", "/", false},
    {"[abc", "[abc", true},  // no closing bracket: itself
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\", "a\\", true},
    {"", "", true},
    {"*", "", true},
    {"**", "abc", true},
    {"a*b*c", "aXbYbZc", true},
    {"a*b*c", "aXbYbZ", false},
    {"*.TXT", "a.txt", false},
};

TEST(Glob, MatchesAsFnmatchWithPathNames) {
  for (const TCase& c : kCases) {
    EXPECT_EQ(GlobMatches(c.pattern, c.text, {}), c.matches) << c.pattern << " " << c.text;
  }
}

TEST(Glob, OnWindowsCaseIsIgnoredAndBackslashSeparatesFolders) {
  const TGlobRules windows{true, true};
  EXPECT_TRUE(GlobMatches("*.TXT", "a.txt", windows));
  EXPECT_TRUE(GlobMatches("[A-C].txt", "b.TXT", windows));
  EXPECT_TRUE(GlobMatches("[!A-C].txt", "d.txt", windows));
  EXPECT_FALSE(GlobMatches("[!A-C].txt", "b.txt", windows));
  EXPECT_TRUE(GlobMatches("docs\\*.txt", "docs/a.txt", windows));
  EXPECT_FALSE(GlobMatches("*", "docs/a.txt", windows));
  EXPECT_FALSE(GlobMatches("\\*", "*", windows));
}

#ifndef _WIN32
// Random patterns and names over the characters that mean something,
// against the C library. (Without "[." in a set, which the C library takes
// for the start of a collating element, as it takes "[:" and "[=", and
// without "\\/", which it never matches after a *.)
TEST(Glob, AgreesWithTheCLibrary) {
  std::mt19937 rng(11);
  const std::string alphabet = "ab/*?[]!^-\\";
  const std::string names = "ab./-]*?[";
  const auto random = [&](const std::string& from, int most) {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(0, most)(rng); n > 0; --n)
      s += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    return s;
  };
  for (int i = 0; i < 200000; ++i) {
    const std::string pattern = random(alphabet, 6), text = random(names, 5);
    if (pattern.find("\\/") != std::string::npos) continue;
    const bool expected = ::fnmatch(pattern.c_str(), text.c_str(), FNM_PATHNAME) == 0;
    ASSERT_EQ(GlobMatches(pattern, text, {}), expected) << "'" << pattern << "' '" << text << "'";
  }
}
#endif

}  // namespace
