// How a name is shown on a terminal, and where the names of a message are.
#include <gtest/gtest.h>

#include <string>

#include "files/Console.h"
#include "files/Shown.h"
#include "rtl/SysUtils.h"

namespace {

struct TCase {
  std::string name;
  const char* quoted;  // nullptr: shown as it is
};

const TCase kCases[] = {
    {"plain.txt", nullptr},
    {"sp ace, it's \"q\" $HOME *", nullptr},
    {"\xc3\xa9t\xc3\xa9 \xce\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", nullptr},
    {"a\xef\xbf\xbd.txt", nullptr},  // U+FFFD is a character like another
    // Shown as it is, this would pass for the quoted "a\nb".
    {"'a'$'\\n''b'", "''\\''a'\\''$'\\''\\n'\\'''\\''b'\\'''"},
    {"$HOME", "'$HOME'"},
    {"x\x1b[31mRED\x1b[0m.txt", "'x'$'\\033''[31mRED'$'\\033''[0m.txt'"},
    {"a\nb", "'a'$'\\n''b'"},
    {"\a\b\t\n\v\f\r", "$'\\a\\b\\t\\n\\v\\f\\r'"},
    {"it's\x01", "'it'\\''s'$'\\001'"},
    {"del\x7f", "'del'$'\\177'"},
    // C1 (U+0085, U+009B the CSI), written as UTF-8; U+00A0 is plain.
    {"d\xc2\x85"
     "e\xc2\x9b\xc2\xa0",
     "'d'$'\\302\\205''e'$'\\302\\233''\xc2\xa0'"},
    // Bytes that are no UTF-8: lone, cut short, overlong, a surrogate (as a
    // lone one of a Windows name is kept), past U+10FFFF.
    {"c\xff.txt", "'c'$'\\377''.txt'"},
    {"\xe6\x97", "$'\\346\\227'"},
    {"\xc0\xaf \xe0\x80\xaf", "$'\\300\\257'' '$'\\340\\200\\257'"},
    {"\xed\xa0\x80", "$'\\355\\240\\200'"},
    {"\xf4\x90\x80\x80", "$'\\364\\220\\200\\200'"},
    {"\x9b"
     "2J",
     "$'\\233''2J'"},
};

TEST(Shown, QuotedAsTheShellReadsItBack) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    EXPECT_EQ(NeedsQuoting(c.name), c.quoted != nullptr);
    if (c.quoted != nullptr) {
      EXPECT_EQ(ShellQuoted(c.name), c.quoted);
    }
  }
}

// Written to a pipe (as under ctest), names go out as they are.
TEST(Shown, NotOnATerminalNamesAreBytes) {
  if (StdErrIsTerminal()) GTEST_SKIP() << "standard error is a terminal";
  EXPECT_EQ(ForStdErr("x\x1b[31m\xff"), "x\x1b[31m\xff");
}

TEST(Shown, MessagesKnowWhereTheirNamesAre) {
  const EJournalError e("a\x1b]0;t\a", "b\nc", EJournalError::kDamaged);
  ASSERT_EQ(e.Names().size(), 2u);
  EXPECT_EQ(e.Message().substr(e.Names()[0].at, e.Names()[0].size), "a\x1b]0;t\a");
  EXPECT_EQ(e.Message().substr(e.Names()[1].at, e.Names()[1].size), "b\nc");
  const EFOpenError open("%s\r");  // a name that looks like the format's
  ASSERT_EQ(open.Names().size(), 1u);
  EXPECT_EQ(open.Names()[0].at, 6u);
  EXPECT_EQ(open.Message(), SystemText(u8"Datei %s\r kann nicht geöffnet werden"));
  EXPECT_TRUE(EWriteError().Names().empty());
}

}  // namespace
