// The parts of the components that are rules: access keys, filters, and
// the description's tree as parsed.
#include <gtest/gtest.h>

#include "support/TestFiles.h"
#include "vcl/Dialogs.h"
#include "vcl/FormReader.h"
#include "vcl/Menus.h"

namespace {

using Captions = std::vector<std::string>;

// Each caption gets '&' before its first letter not yet used. A caption's own key is claimed
// first, so "Send" gets "e" after "&Save" took "S". The third "ab" finds both letters taken and
// stays as it is.
TEST(AutoHotkeys, FirstFreeLetterOfEachCaption) {
  const std::pair<Captions, Captions> cases[] = {
      {{"exit", "select file"}, {"&exit", "&select file"}},
      {{"Open", "Options"}, {"&Open", "O&ptions"}},
      {{"Send", "&Save"}, {"S&end", "&Save"}},  // a caption's own key is taken first
      {{"a&&b"}, {"&a&&b"}},
      {{"&&x", "x"}, {"&&&x", "x"}},  // a literal "&" before the free key
      {{"...", "1st"}, {"...", "&1st"}},
      {{"ab", "ba", "ab"}, {"&ab", "&ba", "ab"}},
      {{}, {}},
  };
  // The message prints the first caption, guarded because one case is empty.
  for (const auto& [in, out] : cases) EXPECT_EQ(AutoHotkeys(in), out) << (in.empty() ? "" : in[0]);
}

// "A|a|B" gives one pair, because a text with no patterns after it is dropped. In "A||B|b" the
// empty patterns are kept as a pair of their own.
TEST(SplitFilter, PairsOfTextAndPatterns) {
  const auto f = SplitFilter("Textfiles (*.txt;*.sql;*.ini)|*.txt;*.sql;*.ini|All Files|*.*");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, "Textfiles (*.txt;*.sql;*.ini)");
  EXPECT_EQ(f[0].patterns, "*.txt;*.sql;*.ini");
  EXPECT_EQ(f[1].text, "All Files");
  EXPECT_EQ(f[1].patterns, "*.*");
  EXPECT_TRUE(SplitFilter("").empty());
  EXPECT_EQ(SplitFilter("A|a|B").size(), 1u);
  const auto e = SplitFilter("A||B|b");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].patterns, "");
  EXPECT_EQ(e[1].text, "B");
}

// Properties come in file order, with nested names joined by dots. Index 10 is Font.Height, whose
// value is -11, and index 12 is Font.Style, an empty set. The menu items sit under PopupMenu1, not
// under the form.
TEST(ParseFormDescription, TheMainFormsTreeInStoredOrder) {
  const TObjectDescription d = ParseFormDescription(ReadBytes(BRANTEL_FORM_FILE));
  EXPECT_EQ(d.name, "fmMainBrantel");
  EXPECT_EQ(d.className, "TfmMainBrantel");
  std::vector<std::string> names;
  for (const auto& p : d.properties) names.push_back(p.first);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Left", "Top", "AutoSize", "BorderStyle", "Caption", "ClientHeight", "ClientWidth",
                "Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Style",
                "FormStyle", "OldCreateOrder", "OnCreate", "PixelsPerInch", "TextHeight"}));
  EXPECT_EQ(d.properties[10].second.integer, -11);
  EXPECT_EQ(d.properties[12].second.kind, TPropertyValue::TKind::Set);
  EXPECT_TRUE(d.properties[12].second.items.empty());
  ASSERT_EQ(d.children.size(), 3u);
  EXPECT_EQ(d.children[0].name + ":" + d.children[0].className, "Panel1:TPanel");
  EXPECT_EQ(d.children[1].name + ":" + d.children[1].className, "dlgOpen:TOpenDialog");
  EXPECT_EQ(d.children[2].name + ":" + d.children[2].className, "PopupMenu1:TPopupMenu");
  ASSERT_EQ(d.children[2].children.size(), 2u);
  EXPECT_EQ(d.children[2].children[0].name, "mniExit");
  EXPECT_EQ(d.children[2].children[1].name, "mniSelectFile");
  // The dialog's second property holds its filter text.
  EXPECT_EQ(d.children[1].properties[1].second.text,
            "Textfiles (*.txt;*.sql;*.ini)|*.txt;*.sql;*.ini|All Files|*.*");
}

TEST(ParseFormDescription, StringsSetsAndComments) {
  const TObjectDescription d = ParseFormDescription(
      "// a comment\r\nobject a: TX\r\n  S = 'it''s'\r\n  E = ''\r\n  Set = [x, y]\r\n"
      "  N = -2147483648\r\nend\r\n");
  ASSERT_EQ(d.properties.size(), 4u);
  EXPECT_EQ(d.properties[0].second.text, "it's");
  EXPECT_EQ(d.properties[1].second.text, "");
  EXPECT_EQ(d.properties[2].second.items, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(d.properties[3].second.integer, -2147483648LL);
  EXPECT_EQ(d.properties[3].second.line, 6);
}

}  // namespace
