// The window layer's core, each function against its table.
#include <gtest/gtest.h>

#include "rtl/LeadBytes.h"
#include "vcl/FatalError.h"
#include "vcl/Graphics.h"
#include "vcl/Placement.h"
#include "vcl/Scaling.h"
#include "vcl/Title.h"

namespace {

// Folds only 'A' to 'Z' and leaves every other byte as it is, including bytes above 0x7F, so the
// title tests can see exactly which bytes went through the lower-case function.
std::string AsciiLower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A lead-byte set whose only member is 0x81, so a 0x81 joins the byte after it into one character.
TLeadByteSet Lead81() {
  TLeadByteSet set;
  set.AddRange(0x81, 0x81);
  return set;
}

struct TitleCase {
  const char* path;
  const char* title;
};

// Every case fits one rule: the stem runs from after the last delimiter to its first point, keeps
// its first character and passes the rest through the lower-case function. "BRANTEL.EXE" gives "B"
// + "rantel", and "brantel" stays lower. A name that starts with a point, or a path that ends in
// the delimiter, gives an empty title.
TEST(Title, FollowsTheExecutablesFileName) {
  const TitleCase cases[] = {
      {"C:\\Tools\\Brantel.exe", "Brantel"},
      {"C:\\Tools\\BRANTEL.EXE", "Brantel"},
      {"C:\\Tools\\brantel.exe", "brantel"},
      {"D:\\x.y\\My.Tool.exe", "My"},
      {"C:\\Tools\\ABC", "Abc"},
      {"C:\\Tools\\.hidden.exe", ""},
      {"Brantel.exe", "Brantel"},
      {"C:\\Tools\\", ""},
  };
  for (const TitleCase& c : cases)
    EXPECT_EQ(TitleFromExeName(c.path, '\\', TLeadByteSet(), &AsciiLower), c.title) << c.path;
}

TEST(Title, SecondBytesOfDoubleByteCharactersAreNeitherDelimiterNorPoint) {
  // 0x81 0x5C is one character whose second byte is "\"; 0x81 0x2E one whose
  // second byte is ".".
  EXPECT_EQ(TitleFromExeName("C:\\T\\\x81\\AB.exe", '\\', Lead81(), &AsciiLower), "\x81\\ab");
  // Here the point after 0x81 belongs to that character, so the stem runs on to ".exe" and gives
  // "\x81" kept, then ".X" lowered to ".x".
  EXPECT_EQ(TitleFromExeName("C:\\T\\\x81.X.exe", '\\', Lead81(), &AsciiLower), "\x81.x");
  // Without the lead byte they count as usual.
  EXPECT_EQ(TitleFromExeName("C:\\T\\\x81\\AB.exe", '\\', TLeadByteSet(), &AsciiLower), "Ab");
}

// The monitor rectangle, the dialog size, and the expected top-left corner.
struct PlaceCase {
  TRect monitor;
  int w, h;
  int x, y;
};

// The cases fit x = left + (width - w) / 2 and y = top + (height - h) / 3, truncated toward zero.
// For 1366x768 with 565x387: 801 / 2 = 400 and 381 / 3 = 127. A dialog larger than its monitor
// goes negative: (800 - 1000) / 2 = -100 and (600 - 700) / 3 = -33.
TEST(DialogPlace, CentredWithAThirdOfTheFreeHeightAbove) {
  const PlaceCase cases[] = {
      {{0, 0, 1920, 1080}, 600, 450, 660, 210},
      {{0, 0, 1366, 768}, 565, 387, 400, 127},       // both divisions truncate
      {{1920, 0, 3840, 1080}, 600, 450, 2580, 210},  // a monitor to the right
      {{-1280, 0, 0, 1024}, 565, 387, -923, 212},    // a monitor to the left
      {{0, 0, 800, 600}, 1000, 700, -100, -33},      // larger than the monitor
  };
  for (const PlaceCase& c : cases) {
    const TPoint p = DialogPlace(c.monitor, c.w, c.h);
    EXPECT_EQ(p.x, c.x) << c.monitor.left << " " << c.w;
    EXPECT_EQ(p.y, c.y) << c.monitor.left << " " << c.h;
  }
}

TEST(Graphics, PanelFaceAndCaptionBox) {
  // The face is the rectangle inset by one pixel on each side.
  const TRect face = PanelFace({0, 0, 113, 17});
  EXPECT_EQ(face.left, 1);
  EXPECT_EQ(face.top, 1);
  EXPECT_EQ(face.right, 112);
  EXPECT_EQ(face.bottom, 16);
  // The caption box keeps the face's width and centres a text height of 13 in its height of 15,
  // with the spare 2 pixels split 1 above and 1 below, giving top 2 and bottom 15.
  const TRect box = CaptionBox(face, 13);
  EXPECT_EQ(box.top, 2);
  EXPECT_EQ(box.bottom, 15);
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 112);
  // (100 + 301) / 2 = 200, truncated; (50 + 151) / 2 = 100.
  const TPoint c = CentreOf({100, 50, 301, 151});
  EXPECT_EQ(c.x, 200);
  EXPECT_EQ(c.y, 100);
}

TEST(Graphics, MsSansSerifWidthAsWindowsDrawsIt) {
  const std::pair<const char*, int> cases[] = {
      {"(CR,LF/CR) -> CR/LF", 103}, {"select file", 44}, {"0", 6}, {"", 0}, {"W~", 18}};
  // Widths are for font height -11, and the empty string measures 0.
  for (const auto& [text, width] : cases) EXPECT_EQ(MsSansSerifWidth(text, -11), width) << text;
  EXPECT_EQ(MsSansSerifWidth("(CR,LF/CR) -> CR/LF", -14), 131);  // scaled by 14 / 11
  EXPECT_EQ(MsSansSerifWidth(u8"Größe", -11), -1);               // not known beyond ASCII
  // A control character also gives -1, the same answer as a character beyond ASCII.
  EXPECT_EQ(MsSansSerifWidth("a\tb", -11), -1);
}

struct ScaleCase {
  int ppi;
  int fontHeight;
};

TEST(Scaling, FontHeightFollowsTheResolution) {
  // The expected heights fit -11 * ppi / 96, rounded half away from zero: 120 gives -13.75, so
  // -14; 144 gives -16.5, so -17; 72 gives -8.25, so -8.
  const ScaleCase cases[] = {{96, -11}, {120, -14}, {144, -17}, {192, -22}, {72, -8}};
  for (const ScaleCase& c : cases)
    EXPECT_EQ(ScaledFontHeight(-11, c.ppi, 96), c.fontHeight) << c.ppi;
}

// The length is scaled by the measured text height over the stored one, then rounded. With 16
// measured against 13, 113 * 16 / 13 = 139.08 gives 139 and 17 * 16 / 13 = 20.92 gives 21. Equal
// heights leave the length unchanged.
TEST(Scaling, LengthsFollowTheMeasuredTextHeight) {
  EXPECT_EQ(ScaledLength(113, 13, 13), 113);
  EXPECT_EQ(ScaledLength(17, 13, 13), 17);
  EXPECT_EQ(ScaledLength(113, 16, 13), 139);  // 139.08
  EXPECT_EQ(ScaledLength(17, 16, 13), 21);    // 20.92
  EXPECT_EQ(ScaledLength(113, 26, 13), 226);
  EXPECT_EQ(ScaledLength(17, 26, 13), 34);
  EXPECT_EQ(ScaledLength(0, 16, 13), 0);
}

TEST(Scaling, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDivRound(5, 1, 2), 3);
  EXPECT_EQ(MulDivRound(-5, 1, 2), -3);
  EXPECT_EQ(MulDivRound(5, -1, 2), -3);
  EXPECT_EQ(MulDivRound(5, 1, -2), -3);
  // A zero divisor gives 0, with no exception.
  EXPECT_EQ(MulDivRound(7, 1, 0), 0);
  EXPECT_EQ(MulDivRound(2000000000, 3, 4), 1500000000);  // no overflow on the way
}

// The cases show a full stop appended only when the message does not already end in one
// ("Achtung!" becomes "Achtung!.", "fertig." stays as it is). With no message nothing follows the
// line break. The offset is written as eight uppercase hex digits.
TEST(FatalError, TextNamesClassModuleOffsetAndMessage) {
  EXPECT_EQ(FatalErrorText("EResNotFound", "Brantel.exe", 0x1A2B, "Ressource X nicht gefunden"),
            "Exception EResNotFound in Modul Brantel.exe bei 00001A2B.\n"
            "Ressource X nicht gefunden.");
  EXPECT_EQ(FatalErrorText("EAbort", "Brantel.exe", 0xDEADBEEF, "Achtung!"),
            "Exception EAbort in Modul Brantel.exe bei DEADBEEF.\nAchtung!.");
  EXPECT_EQ(FatalErrorText("Exception", "a.dll", 0, "fertig."),
            "Exception Exception in Modul a.dll bei 00000000.\nfertig.");
  EXPECT_EQ(FatalErrorText("std::bad_alloc", "Brantel.exe", 0x10),
            "Exception std::bad_alloc in Modul Brantel.exe bei 00000010.\n");
}

TEST(FatalError, TextIsCutAt1023Bytes) {
  const std::string head = "Exception E in Modul m bei 00000001.\n";
  // Sized so that head, message and appended full stop together take exactly kFatalErrorTextMax
  // bytes, which still fits uncut.
  const std::string fits(kFatalErrorTextMax - head.size() - 1, 'x');  // with its full stop: 1023
  EXPECT_EQ(FatalErrorText("E", "m", 1, fits), head + fits + ".");
  const std::string longer(5000, 'y');
  const std::string cut = FatalErrorText("E", "m", 1, longer);
  ASSERT_EQ(cut.size(), 1023u);
  // A longer text is cut to the first 1023 bytes of head plus message, and no full stop is
  // appended to the cut text.
  EXPECT_EQ(cut, (head + longer).substr(0, 1023));
  // The limit also holds when the class name alone is over-long.
  EXPECT_EQ(FatalErrorText(std::string(2000, 'C'), "m", 1).size(), 1023u);
}

}  // namespace
