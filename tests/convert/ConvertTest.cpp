// The conversion command on real files in a fresh folder.
#include <gtest/gtest.h>

#include <random>

#include "convert/Convert.h"
#include "rtl/SysUtils.h"
#include "support/Failure.h"
#include "support/Oracle.h"
#include "support/TestFiles.h"

namespace {

// Message patterns with %s for the file name; FormatName puts the path in so that each test can
// expect the exact text.
const std::string kOpenError = SystemText(u8"Datei %s kann nicht geöffnet werden");
const std::string kNulError = SystemText(u8"Datei %s enthält Nullbytes und ist keine Textdatei");

// One worked case: the bytes a file holds before conversion and the bytes it must hold after it.
struct Example {
  const char* before;
  const char* after;
};

// The worked examples, CR written \r and LF \n.
const Example kExamples[] = {
    {"ab\r\ncd\r\n", "ab\r\ncd\r\n"},
    {"ab\ncd\n", "ab\r\ncd\r\n"},
    {"ab\rcd\r", "ab\r\ncd\r\n"},
    {"a\r\nb\nc\rd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
    {"ab\r\ncd", "ab\r\ncd\r\n"},
    {"abc", "abc\r\n"},
    {"", ""},
    {"a\n\n\nb\n", "a\r\n\r\n\r\nb\r\n"},
    {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
    {"a\n\rb\n\r", "a\r\n\r\nb\r\n\r\n"},
    {"a\r\r\nb", "a\r\n\r\nb\r\n"},
    {"a\r\n\nb", "a\r\n\r\nb\r\n"},
    {"ab\r", "ab\r\n"},
    {"\n", "\r\n"},
    {"\r", "\r\n"},
    {"\n\n", "\r\n\r\n"},
};

class WorkedExample : public testing::TestWithParam<Example> {};

// For one row, checking leaves the file alone and converting gives the expected bytes. The check
// must report a need exactly when the two differ: true for ab\ncd\n, false for ab\r\ncd\r\n. No
// other file may stay in the folder, and a second conversion must keep the result.
TEST_P(WorkedExample, GivesTheBytesAndLeavesNothingElse) {
  TTempDir dir;
  const std::string name = dir.Path("file.txt");
  WriteBytes(name, GetParam().before);
  const bool needs = FileNeedsConversion(name);
  EXPECT_EQ(ReadBytes(name), GetParam().before) << "a check changes nothing";
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), GetParam().after);
  EXPECT_EQ(needs, std::string(GetParam().before) != GetParam().after);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"file.txt"});
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), GetParam().after) << "a second run changes nothing";
}

// One instance per row of kExamples, sixteen in all.
INSTANTIATE_TEST_SUITE_P(Table, WorkedExample, testing::ValuesIn(kExamples));

// Text already in CR LF, and an empty file, are still written again. A modification time set 48
// hours back must end up later than 24 hours back, and the empty file must stay empty.
TEST(Convert, RewritesAFileThatNeedsNoChange) {
  TTempDir dir;
  const std::string name = dir.Path("same.txt");
  WriteBytes(name, "ab\r\ncd\r\n");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(name, old);
  ConvertFile(name);
  EXPECT_GT(std::filesystem::last_write_time(name), old + std::chrono::hours(24));
  WriteBytes(name, "");
  std::filesystem::last_write_time(name, old);
  ConvertFile(name);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  EXPECT_GT(std::filesystem::last_write_time(name), old + std::chrono::hours(24));
}

TEST(Convert, StreamsBreaksAcrossBlocksLikeTheWholeText) {
  // Breaks around each 1 MiB block boundary: CR LF split between two
  // blocks, a lone CR as the last byte of a block, CR as the last byte.
  constexpr std::size_t kMiB = 1 << 20;
  std::mt19937 rng(7);
  std::string text;
  // 3 MiB and 100 bytes give three whole blocks and a short fourth. With the fixed seed, about one
  // byte in fifty is LF and one in fifty is CR.
  for (std::size_t i = 0; i < 3 * kMiB + 100; ++i) {
    const unsigned r = rng() % 50;
    text += r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>('a' + r % 26);
  }
  text[kMiB - 1] = '\r';
  text[kMiB] = '\n';
  text[2 * kMiB - 1] = '\r';
  text[2 * kMiB] = 'x';
  text[3 * kMiB - 1] = '\n';
  text.back() = '\r';
  TTempDir dir;
  const std::string name = dir.Path("big.txt");
  WriteBytes(name, text);
  EXPECT_TRUE(FileNeedsConversion(name));
  ConvertFile(name);
  // EXPECT_TRUE over == reports a mismatch without printing two strings of more than 3 MiB.
  EXPECT_TRUE(ReadBytes(name) == OracleCrLf(text));
  EXPECT_FALSE(FileNeedsConversion(name));
}

// Each case expects exactly EFOpenError with the open message naming the given path: a missing
// file, a file in a missing folder, a check on a missing file, and the folder itself. No failed
// attempt may leave anything in the folder.
TEST(Convert, RefusesMissingFilesAndCreatesNothing) {
  TTempDir dir;
  const std::string file = dir.Path("missing.txt");
  EXPECT_TRUE(RaisesExactly<EFOpenError>([&] { ConvertFile(file); }, FormatName(kOpenError, file)));
  const std::string inFolder = dir.Path("no-folder") + "/x.txt";
  EXPECT_TRUE(
      RaisesExactly<EFOpenError>([&] { ConvertFile(inFolder); }, FormatName(kOpenError, inFolder)));
  EXPECT_TRUE(
      RaisesExactly<EFOpenError>([&] { FileNeedsConversion(file); }, FormatName(kOpenError, file)));
  EXPECT_TRUE(RaisesExactly<EFOpenError>([&] { ConvertFile(dir.Path()); },
                                         FormatName(kOpenError, dir.Path())));
  EXPECT_TRUE(dir.Names().empty());
}

TEST(Convert, RefusesNulBytesAndLeavesTheFile) {
  TTempDir dir;
  const std::string name = dir.Path("binary.dat");
  // 3 MiB of letters and a final LF; offset 3 MiB - 5 falls in the third 1 MiB block.
  std::string bytes = std::string(3 << 20, 'a') + "\n";
  bytes[(3 << 20) - 5] = '\0';  // in the last block, after two blocks written
  WriteBytes(name, bytes);
  EXPECT_TRUE(
      RaisesExactly<ENulByteError>([&] { ConvertFile(name); }, FormatName(kNulError, name)));
  EXPECT_TRUE(RaisesExactly<ENulByteError>([&] { FileNeedsConversion(name); },
                                           FormatName(kNulError, name)));
  // Both refusals leave the original bytes in place and add no file to the folder.
  EXPECT_TRUE(ReadBytes(name) == bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"binary.dat"});
}

// A failed conversion must not keep the next one from working: x\ny becomes x\r\ny\r\n, with a
// final break added.
TEST(Convert, GoesOnWithTheNextFileAfterAFailure) {
  TTempDir dir;
  EXPECT_THROW(ConvertFile(dir.Path("gone.txt")), EFOpenError);
  WriteBytes(dir.Path("good.txt"), "x\ny");
  ConvertFile(dir.Path("good.txt"));
  EXPECT_EQ(ReadBytes(dir.Path("good.txt")), "x\r\ny\r\n");
}

}  // namespace

namespace {

// Lays out each UTF-16 unit as two bytes, low byte first; u'\r' gives 0x0D and then 0x00.
std::string Le(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(ConvertUtf16, GivesCrLfInTheFilesOwnEncoding) {
  TTempDir dir;
  const std::string name = dir.Path("unicode.txt");
  // A CR LF pair split between the two 1 MiB blocks, a NUL unit, a lone CR.
  std::u16string text = u"\uFEFF";
  // The mark and 2^19 - 2 units make 2^20 - 2 bytes. So the CR takes the last two bytes of the
  // first MiB, and its LF opens the second. The NUL unit passes through, and the lone CR and the
  // end of the text each get CR LF.
  text.append((1 << 19) - 2, u'\u00e4');
  // The length is given because the literal holds a NUL unit, which would end it when read as a
  // plain C string.
  text += std::u16string(u"\r\nx\0y\rz", 7);
  WriteBytes(name, Le(text));
  EXPECT_TRUE(FileNeedsConversion(name));
  ConvertFile(name);
  std::u16string expected = u"\uFEFF";
  expected.append((1 << 19) - 2, u'\u00e4');
  expected += std::u16string(u"\r\nx\0y\r\nz\r\n", 10);
  EXPECT_TRUE(ReadBytes(name) == Le(expected));
  EXPECT_FALSE(FileNeedsConversion(name));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"unicode.txt"});
}

TEST(ConvertUtf16, BigEndianKeepsItsByteOrder) {
  TTempDir dir;
  const std::string name = dir.Path("be.txt");
  // FE FF puts each unit high byte first. The LF becomes 00 0D 00 0A, and the final break that is
  // added keeps the same order: 8 bytes in, 14 out.
  WriteBytes(name, std::string("\xFE\xFF\0a\0\n\0b", 8));
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), std::string("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14));
}

TEST(ConvertUtf16, RefusesAnOddLengthAndLeavesTheFile) {
  TTempDir dir;
  const std::string name = dir.Path("odd.txt");
  // The mark plus 'a' and LF make 6 bytes; the 'b' that follows is half a unit.
  const std::string bytes(
      "\xFF\xFE"
      "a\0\n\0b",
      7);
  WriteBytes(name, bytes);
  const std::string message = FormatName(
      SystemText(u8"Datei %s ist eine UTF-16-Datei mit ungerader Anzahl von Bytes"), name);
  EXPECT_TRUE(RaisesExactly<EOddUtf16Error>([&] { ConvertFile(name); }, message));
  EXPECT_TRUE(RaisesExactly<EOddUtf16Error>([&] { FileNeedsConversion(name); }, message));
  EXPECT_EQ(ReadBytes(name), bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"odd.txt"});
}

TEST(ConvertUtf16, OtherFilesWithNulBytesStayRefused) {
  TTempDir dir;
  const std::string utf32 = dir.Path("utf32.txt");
  // Four-byte units behind FF FE 00 00, and UTF-16 with no mark, are both refused as NUL-byte
  // files; the unmarked file keeps its bytes.
  WriteBytes(utf32, std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12));
  EXPECT_THROW(ConvertFile(utf32), ENulByteError);
  const std::string bare = dir.Path("bare.txt");  // UTF-16 without a mark
  WriteBytes(bare, std::string("a\0\n\0", 4));
  EXPECT_THROW(ConvertFile(bare), ENulByteError);
  EXPECT_EQ(ReadBytes(bare), std::string("a\0\n\0", 4));
}

}  // namespace
