// crlf's conversions on real files: a file that needs no change is left
// alone, one that needs a change is never passed over, wherever in the
// file the first change lies; the date kept; conversion into another file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "convert/Convert.h"
#include "files/Files.h"
#include "rtl/SysUtils.h"
#include "support/Failure.h"
#include "support/Oracle.h"
#include "support/TestFiles.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The message every expected EFCreateError must carry, with the refused file's name put into it by
// FormatName.
const std::string kCreateError = SystemText("Datei %s kann nicht erstellt werden");

// What must stay of a file left alone: its bytes, its time, and on POSIX
// its inode and its change time (which any write or rename would move).
struct TState {
  std::string bytes;
  fs::file_time_type time;
#ifndef _WIN32
  // Filled by ::stat in StateOf; only the inode and the change time are compared.
  struct stat st = {};
#endif
  bool operator==(const TState& o) const {
    // Bytes and write time are compared on every platform, so a file rewritten with the same bytes
    // but a new time shows as changed.
    bool same = bytes == o.bytes && time == o.time;
#ifndef _WIN32
    // Both the seconds and nanoseconds of the change time are compared, because a rewrite within
    // the same second moves only tv_nsec.
    same = same && st.st_ino == o.st.st_ino && st.st_ctim.tv_sec == o.st.st_ctim.tv_sec &&
           st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec;
#endif
    return same;
  }
};

TState StateOf(const std::string& name) {
  // Aggregate initialisation fills bytes and time; on POSIX, st stays zeroed until ::stat fills
  // it.
  TState s{ReadBytes(name), fs::last_write_time(name)};
#ifndef _WIN32
  ::stat(name.c_str(), &s.st);
#endif
  return s;
}

class Changed : public testing::Test {
 protected:
  // Each made file is set back to kOld, so a conversion that writes it shows by its time alone:
  // afterwards its time lies past kOld + 24h.
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Path(name);
    WriteBytes(path, bytes);
    fs::last_write_time(path, kOld);
    return path;
  }
  // 400 days back, so kOld + 24h still lies long before any write this test makes.
  const fs::file_time_type kOld = fs::file_time_type::clock::now() - 24h * 400;
  TTempDir dir_;
};

TEST_F(Changed, AFileThatNeedsNoChangeIsLeftAloneAndOneThatDoesIsConverted) {
  const char* texts[] = {"ab\r\ncd\r\n", "",     "\r\n", "a\r\n\r\nb\r\n", "ab\ncd\n",
                         "ab\r\ncd",     "ab\r", "\n",   "a\rb\r\n",       "a\n\rb"};
  for (const char* text : texts) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    // The same name is reused each round; Make overwrites it and resets its time.
    const std::string name = Make("file.txt", text);
    const TState before = StateOf(name);
    const TConverted result = ConvertChangedFile(name, false);
    // The expected outcome comes from OracleCrLf rather than from the table. A text equal to its
    // own conversion must give kUnchanged and an identical TState; any other must give kConverted
    // and a fresh time.
    const bool same = OracleCrLf(text) == text;
    EXPECT_EQ(result, same ? TConverted::kUnchanged : TConverted::kConverted);
    if (same) {
      EXPECT_TRUE(StateOf(name) == before);
    } else {
      EXPECT_GT(fs::last_write_time(name), kOld + 24h);
    }
    EXPECT_EQ(ReadBytes(name), OracleCrLf(text));
    // Besides the bytes, nothing may be left beside the file, such as a temporary copy.
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"file.txt"});
  }
}

// The first change at each side of a block's end, and a CR LF split there:
// blocks are of 256 KiB or 1 MiB, so both are tried.
TEST_F(Changed, TheFirstChangeAnywhereIsFound) {
  // Each line is 16 bytes, and 1 MiB is a multiple of 16, so each block boundary falls at a line
  // start. The loop stops at 1114112 bytes, leaving room past the larger block.
  std::string base;
  while (base.size() < (1 << 20) + (64 << 10)) base += "a line of text\r\n";
  for (std::size_t block : {std::size_t{256} << 10, std::size_t{1} << 20}) {
    // d from -2 to 1 puts the change two bytes before, one before, at, and one after the boundary;
    // for example, block 262144 with d = -1 gives at = 262143.
    for (int d = -2; d <= 1; ++d) {
      for (const char* change : {"\n", "\r", "x", "\r\n"}) {
        SCOPED_TRACE(std::to_string(block) + " " + std::to_string(d) + " " +
                     testing::PrintToString(std::string(change)));
        std::string text = base;
        const std::size_t at = block + d;
        // Around `at`: "\r\n" exactly across it, or a lone break in it.
        text.replace(at - 1, 2, std::string(change) == "\r\n" ? "\r\n" : "zz");
        text.replace(at, std::string(change).size(), change);
        const std::string name = Make("big.txt", text);
        const TState before = StateOf(name);
        // Whether the file may be touched at all follows from the oracle, so every layout that
        // stays valid CR LF is also checked for an unchanged TState.
        const std::string expected = OracleCrLf(text);
        const TConverted result = ConvertChangedFile(name, false);
        EXPECT_EQ(result, expected == text ? TConverted::kUnchanged : TConverted::kConverted);
        // EXPECT_TRUE on == keeps gtest from printing two megabyte strings on failure.
        EXPECT_TRUE(ReadBytes(name) == expected);
        if (expected == text) {
          EXPECT_TRUE(StateOf(name) == before);
        }
      }
    }
  }
  // A missing last break, after megabytes without a change.
  const std::string name = Make("tail.txt", base + "end");
  // Every line of base already ends in CR LF, so the only change lies after more than 1 MiB: "end"
  // lacks its final break.
  EXPECT_EQ(ConvertChangedFile(name, false), TConverted::kConverted);
  EXPECT_TRUE(ReadBytes(name) == base + "end\r\n");
}

TEST_F(Changed, Utf16ThatNeedsNoChangeIsLeftAlone) {
  // UTF-16 LE with its byte order mark: "a", CR and LF as two-byte units. The length is given
  // because the literal holds NULs.
  const std::string name = Make("le.txt", std::string("\xFF\xFE"
                                                      "a\0\r\0\n\0",
                                                      8));
  const TState before = StateOf(name);
  EXPECT_EQ(ConvertChangedFile(name, false), TConverted::kUnchanged);
  EXPECT_TRUE(StateOf(name) == before);
  // A lone CR unit must become CR LF in the same two-byte form.
  const std::string lone = Make("lone.txt", std::string("\xFF\xFE"
                                                        "a\0\r\0",
                                                        6));
  EXPECT_EQ(ConvertChangedFile(lone, false), TConverted::kConverted);
  EXPECT_EQ(ReadBytes(lone), std::string("\xFF\xFE"
                                         "a\0\r\0\n\0",
                                         8));
}

TEST_F(Changed, AReadOnlyFileIsRefusedOnlyWhenItNeedsAChange) {
  const std::string same = Make("same.txt", "r\r\n");
  // This replaces the mode with read-only for owner and group. A file needing no change is never
  // written, so no error arises.
  fs::permissions(same, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(ConvertChangedFile(same, false), TConverted::kUnchanged);
  const std::string lf = Make("lf.txt", "r\n");
  fs::permissions(lf, fs::perms::owner_read | fs::perms::group_read);
  // The refusal must be exactly EFCreateError with that message, and the bytes must stay as they
  // were.
  EXPECT_TRUE(RaisesExactly<EFCreateError>([&] { ConvertChangedFile(lf, false); },
                                           FormatName(kCreateError, lf)));
  EXPECT_EQ(ReadBytes(lf), "r\n");
}

TEST_F(Changed, AFileWithNulBytesIsRefusedAndNothingIsWritten) {
  // The length 6 keeps the embedded NUL. The refusal must leave no other file in the folder.
  const std::string name = Make("bin.dat", std::string("a\nb\0c\n", 6));
  EXPECT_THROW(ConvertChangedFile(name, false), ENulByteError);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"bin.dat"});
}

TEST_F(Changed, TheDateKeptIsTheFilesOwn) {
  const std::string small = Make("small.txt", "k\n");
  // The time is read back rather than taken as kOld, since the file system may round it to its own
  // precision.
  const fs::file_time_type old = fs::last_write_time(small);  // as the system keeps it
  EXPECT_EQ(ConvertChangedFile(small, true), TConverted::kConverted);
  EXPECT_EQ(ReadBytes(small), "k\r\n");
  EXPECT_EQ(fs::last_write_time(small), old);
  // Several links: copied in place.
  const std::string linked = Make("linked.txt", "l\n");
  // With a second hard link, the conversion must write into the file itself: other.txt sees the
  // new bytes, which writing a new file and renaming it would not give.
  fs::create_hard_link(linked, dir_.Path("other.txt"));
  fs::last_write_time(linked, kOld);
  EXPECT_EQ(ConvertChangedFile(linked, true), TConverted::kConverted);
  EXPECT_EQ(ReadBytes(dir_.Path("other.txt")), "l\r\n");
  // `old`, the stored form of kOld, serves here too, since both files were set to kOld.
  EXPECT_EQ(fs::last_write_time(linked), old);
  const std::string plain = Make("plain.txt", "p\n");
  ConvertChangedFile(plain, false);
  // Without keepDate, the time moves to the time of the write.
  EXPECT_GT(fs::last_write_time(plain), kOld + 24h);
}

TEST_F(Changed, IntoAnotherFileTheSourceStaysAsItIs) {
  const std::string in = Make("in.txt", "i\nj");
  const TState before = StateOf(in);
  const std::string out = dir_.Path("out.txt");
  // Set true beforehand, so the false seen after the call comes from ConvertFileTo.
  bool completed = true;
  EXPECT_EQ(ConvertFileTo(in, out, false, completed), TConverted::kConverted);
  EXPECT_FALSE(completed);
  EXPECT_EQ(ReadBytes(out), "i\r\nj\r\n");
  EXPECT_TRUE(StateOf(in) == before);
  // An existing one is replaced, and with -k gets the source's date.
  WriteBytes(out, "old content that is longer");
  EXPECT_EQ(ConvertFileTo(in, out, true, completed), TConverted::kConverted);
  EXPECT_EQ(ReadBytes(out), "i\r\nj\r\n");
  // before.time is the source's stored time.
  EXPECT_EQ(fs::last_write_time(out), before.time);
  const std::string same = Make("same.txt", "s\r\n");
  // An unchanged source still reports kUnchanged, yet out is replaced with the source's bytes.
  EXPECT_EQ(ConvertFileTo(same, out, false, completed), TConverted::kUnchanged);
  EXPECT_EQ(ReadBytes(out), "s\r\n");
  std::vector<std::string> names = dir_.Names();
  // Sorted first, since the order of Names() is not relied on.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.txt", "out.txt", "same.txt"}));
}

TEST_F(Changed, AnOutputThatCannotBeWrittenIsRefusedAndNothingIsLeft) {
  const std::string in = Make("in.txt", "i\n");
  bool completed;
  // The output's folder does not exist.
  const std::string nowhere = dir_.Path("no-folder") + "/out.txt";
  EXPECT_TRUE(RaisesExactly<EFCreateError>([&] { ConvertFileTo(in, nowhere, false, completed); },
                                           FormatName(kCreateError, nowhere)));
  const std::string folder = dir_.Path("folder");
  fs::create_directory(folder);
  // A folder as output is refused like any other output that cannot be created.
  EXPECT_TRUE(RaisesExactly<EFCreateError>([&] { ConvertFileTo(in, folder, false, completed); },
                                           FormatName(kCreateError, folder)));
  const std::string readOnly = Make("ro.txt", "old");
  // Owner read only; the old contents must survive the refusal.
  fs::permissions(readOnly, fs::perms::owner_read);
  EXPECT_TRUE(RaisesExactly<EFCreateError>([&] { ConvertFileTo(in, readOnly, false, completed); },
                                           FormatName(kCreateError, readOnly)));
  EXPECT_EQ(ReadBytes(readOnly), "old");
  fs::permissions(readOnly, fs::perms::owner_all);
  std::vector<std::string> names = dir_.Names();
  std::sort(names.begin(), names.end());
  // No partial output or temporary file may remain.
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "in.txt", "ro.txt"}));
  EXPECT_EQ(ReadBytes(in), "i\n");
}

TEST_F(Changed, TheSameFileIsToldByAnyOfItsNames) {
  const std::string a = Make("a.txt", "a");
  fs::create_hard_link(a, dir_.Path("hard.txt"));
  EXPECT_TRUE(files::SameFile(a, a));
  EXPECT_TRUE(files::SameFile(a, dir_.Path("hard.txt")));
  // A path spelled through "." still names the same file.
  EXPECT_TRUE(files::SameFile(a, dir_.Path(".") + "/a.txt"));
  EXPECT_FALSE(files::SameFile(a, Make("b.txt", "a")));
  // A missing file is simply not the same, not an error.
  EXPECT_FALSE(files::SameFile(a, dir_.Path("missing.txt")));
}

#ifndef _WIN32
TEST_F(Changed, ANewOutputGetsTheSourcesModeAsTheUmaskLetsIt) {
  const std::string in = Make("script.sh", "echo\n");
  ::chmod(in.c_str(), 0775);
  // The new output takes 0775 masked by 022: 0775 & ~022 = 0755.
  const mode_t old = ::umask(022);
  bool completed;
  ConvertFileTo(in, dir_.Path("new.sh"), false, completed);
  ::umask(old);
  struct stat st = {};
  ::stat(dir_.Path("new.sh").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string kept = Make("kept.txt", "x");
  ::chmod(kept.c_str(), 0640);
  // An existing output keeps its own mode, 0640, rather than taking the source's.
  ConvertFileTo(in, kept, false, completed);
  ::stat(kept.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(kept), "echo\r\n");
}

TEST_F(Changed, AnOutputThatIsALinkReplacesItsTarget) {
  const std::string in = Make("in.txt", "i\n");
  const std::string target = Make("target.txt", "t");
  // A relative target, which resolves against the link's own folder. This is ASSERT because the
  // rest needs the link.
  ASSERT_EQ(::symlink("target.txt", dir_.Path("link.txt").c_str()), 0);
  bool completed;
  ConvertFileTo(in, dir_.Path("link.txt"), false, completed);
  EXPECT_EQ(ReadBytes(target), "i\r\n");
  // The link itself survives as a link; only its target's bytes change.
  EXPECT_TRUE(fs::is_symlink(dir_.Path("link.txt")));
}
#endif

}  // namespace
