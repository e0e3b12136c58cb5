// Other programs and other users acting on a file while it is converted,
// at the moment that matters: real second processes (an editor saving,
// another user swapping names, a program appending), started through the
// table of calls when the conversion reaches that moment. The other
// program's file must stay under the name and the run fail, no file
// elsewhere may change, and no appended byte may be lost unsaid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/PosixCalls.h"
#include "files/PosixRace.h"
#include "support/Failure.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

namespace {

using files::Posix;
const files::PosixCalls& Real() { return files::RealPosixCalls(); }

// The moments: the first read of the file; the call that gives the new
// content the file's name; the journal's rename; right before the file
// grows for a copy in place; its first write.
enum TMoment { kRead, kPutInPlace, kJournal, kGrowth, kCopy };

TMoment gAt;
std::string gBase;           // the file's name in its folder
std::function<void()> gAct;  // what happens then, once
bool gNoExchange = false;    // a file system that exchanges no names

void ActAt(TMoment moment) {
  if (gAt != moment || !gAct) return;
  const std::function<void()> act = std::move(gAct);
  gAct = nullptr;
  act();
}

// Makes `act` happen at `moment` of the next conversion of `base`.
void At(TMoment moment, const std::string& base, std::function<void()> act,
        bool noExchange = false) {
  gNoExchange = noExchange;
  gAt = moment;
  gBase = base;
  gAct = std::move(act);
  Posix().read = [](int fd, void* p, size_t n) {
    ActAt(kRead);
    return Real().read(fd, p, n);
  };
  Posix().renameat = [](int d1, const char* from, int d2, const char* to, unsigned flags) {
    if (from[0] == '.' && gBase == to) ActAt(kPutInPlace);
    if (files::IsJournalName(to)) ActAt(kJournal);
    if (gNoExchange && (flags & (RENAME_EXCHANGE | RENAME_NOREPLACE)) != 0)
      return errno = EINVAL, -1;
    return Real().renameat(d1, from, d2, to, flags);
  };
  Posix().fallocate = [](int fd, off_t at, off_t len) {
    ActAt(kGrowth);
    return Real().fallocate(fd, at, len);
  };
  Posix().pwrite = [](int fd, const void* p, size_t n, off_t at) {
    ActAt(kCopy);
    return Real().pwrite(fd, p, n, at);
  };
}

std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat Lstat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

const char kCreateError[] = "Datei %s kann nicht erstellt werden";

// An editor saves the file while it is converted: by renaming a new file
// over it, or by writing it anew (which waits for the read lease).
struct TSave {
  const char* what;
  TMoment at;
  bool byRename;
  bool noExchange;  // the file system has none: the name is checked before a rename
};

const TSave kSaves[] = {
    {"RenamedOverWhileRead", kRead, true, false},
    {"RenamedOverBeforeTheReplacement", kPutInPlace, true, false},
    {"WrittenOverBeforeTheReplacement", kPutInPlace, false, false},
    {"RenamedOverWhereNamesAreNotExchanged", kPutInPlace, true, true},
};

void PrintTo(const TSave& c, std::ostream* os) { *os << c.what; }

class SavedMeanwhile : public testing::TestWithParam<TSave> {
 protected:
  TSeamGuard<files::PosixCalls> guard_{Posix()};
  TTempDir dir_;
};

TEST_P(SavedMeanwhile, TheSaveKeepsTheNameAndTheRunFails) {
  const TSave& c = GetParam();
  const std::string name = dir_.Path("notes.txt");
  WriteBytes(name, "one\ntwo\n");
  pid_t writer = -1;
  At(
      c.at, "notes.txt",
      [&] {
        if (c.byRename) {
          ASSERT_EQ(Shell("printf 'saved\\n' > \"$0.new\" && mv \"$0.new\" \"$0\"", name), 0);
          return;
        }
        writer = StartShell("printf 'saved\\n' > \"$0\"", name);
        ASSERT_TRUE(WaitFor(LeaseBreaking)) << "the editor does not wait for the lease";
      },
      c.noExchange);
  const bool raised =
      c.byRename ? RaisesExactly<EReadError>([&] { ConvertFile(name); }, "Stream-Read-Fehler")
                 : RaisesExactly<EFCreateError>([&] { ConvertFile(name); },
                                                FormatName(kCreateError, name));
  EXPECT_TRUE(raised);
  if (writer > 0) {
    int status = -1;
    ASSERT_TRUE(Ended(writer, status)) << "the editor still waits";
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ReadBytes(name), "saved\n");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"notes.txt"});
}

INSTANTIATE_TEST_SUITE_P(Editor, SavedMeanwhile, testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.what); });

// Where the file system exchanges no names (nor refuses to rename over
// one), files are replaced and output files made by a plain rename.
TEST(WithoutAnExchange, FilesAreReplacedAndOutputsMadeAllTheSame) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  TTempDir dir;
  const std::string name = dir.Path("a.txt"), out = dir.Path("out.txt");
  WriteBytes(name, "a\nb\n");
  At(kRead, "a.txt", nullptr, true);
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
  bool completed = false;
  WriteBytes(name, "c\n");
  ConvertFileTo(name, out, false, completed);  // a new one
  EXPECT_EQ(ReadBytes(out), "c\r\n");
  WriteBytes(name, "d\n");
  ConvertFileTo(name, out, false, completed);  // over the one made before
  EXPECT_EQ(ReadBytes(out), "d\r\n");
  EXPECT_EQ(dir.Names().size(), 2u);
}

// Another user who may write the folder (not sticky) swaps names while
// root converts a file in it.
enum TWay { kByName, kInAWalk, kAsOutput };

struct TSwap {
  const char* what;
  TWay way;
  TMoment at;
  bool startsAsLink;  // the name is a link to that user's mine.txt
  const char* swap;   // what that user does in the folder
  const char* raised;
};

const char kLinkOver[] = "mv notes.txt away.txt && ln -s ../victim.txt notes.txt";
const char kRetarget[] = "ln -sfn ../victim.txt notes.txt";

const TSwap kSwaps[] = {
    {"LinkPutInItsPlaceWhileRead", kByName, kRead, false, kLinkOver, "EReadError"},
    {"LinkPutInItsPlaceBeforeTheReplacement", kByName, kPutInPlace, false, kLinkOver, "EReadError"},
    {"LinkRetargetedWhileRead", kByName, kRead, true, kRetarget, ""},
    {"LinkPutInItsPlaceInAWalk", kInAWalk, kPutInPlace, false, kLinkOver, "EReadError"},
    {"OutputSwappedForALink", kAsOutput, kPutInPlace, false, kLinkOver, "EFCreateError"},
};

void PrintTo(const TSwap& c, std::ostream* os) { *os << c.what; }

class SwappedByAnotherUser : public testing::TestWithParam<TSwap> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play another user";
    shared_ = dir_.Path("shared");
    ASSERT_EQ(::mkdir(shared_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 0777), 0);
    victim_ = dir_.Path("victim.txt");
    WriteBytes(victim_, "root's own\n");
    ASSERT_EQ(::chmod(victim_.c_str(), 0644), 0);
  }
  // A file of the other user in the shared folder.
  void Theirs(const std::string& name, const std::string& bytes) {
    const std::string path = shared_ + "/" + name;
    WriteBytes(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  }

  TSeamGuard<files::PosixCalls> guard_{Posix()};
  TTempDir dir_;
  std::string shared_, victim_;
};

TEST_P(SwappedByAnotherUser, ChangesNoFileElsewhere) {
  const TSwap& c = GetParam();
  const std::string text = "kept\r\nkept\r\nlf\n", converted = "kept\r\nkept\r\nlf\r\n";
  const std::string notes = shared_ + "/notes.txt";
  const std::string read = shared_ + (c.startsAsLink ? "/mine.txt" : "/notes.txt");
  Theirs(c.startsAsLink ? "mine.txt" : "notes.txt", c.way == kAsOutput ? "old out\n" : text);
  if (c.startsAsLink) {
    ASSERT_EQ(::symlink("mine.txt", notes.c_str()), 0);
    ASSERT_EQ(::lchown(notes.c_str(), kNobody, kNogroup), 0);
  }
  const std::string source = dir_.Path("source.txt");
  WriteBytes(source, text);
  const struct stat victim = Lstat(victim_);
  At(c.at, "notes.txt", [&] {
    const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ASSERT_EQ(Shell(as + "sh -c 'cd \"$0\" && " + c.swap + "' \"$0\"", shared_), 0);
  });
  std::string raised;
  try {
    if (c.way == kByName) ConvertChangedFile(notes, false);
    if (c.way == kInAWalk) {
      const files::TFolder folder(shared_);
      ConvertChangedFile(files::TPlace(folder, "notes.txt"), false);
    }
    bool completed = false;
    if (c.way == kAsOutput) ConvertFileTo(source, notes, false, completed);
  } catch (const Exception& e) {
    raised = e.ClassName();
  }
  EXPECT_EQ(raised, c.raised);
  EXPECT_EQ(ReadBytes(victim_), "root's own\n");
  const struct stat now = Lstat(victim_);
  EXPECT_EQ(now.st_ino, victim.st_ino);
  EXPECT_EQ(now.st_uid, 0u);
  EXPECT_EQ(now.st_mode, victim.st_mode);
  EXPECT_TRUE(S_ISLNK(Lstat(notes).st_mode)) << "the other user's link keeps the name";
  const std::string readNow = shared_ + (c.startsAsLink ? "/mine.txt" : "/away.txt");
  const std::string before = c.way == kAsOutput ? "old out\n" : text;
  EXPECT_EQ(ReadBytes(readNow), *c.raised ? before : converted);
  EXPECT_EQ(Lstat(readNow).st_uid, kNobody);
  EXPECT_EQ(SortedNames(shared_),
            (std::vector<std::string>{c.startsAsLink ? "mine.txt" : "away.txt", "notes.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Attacker, SwappedByAnotherUser, testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.what); });

// A member of the file's group converts another user's group-writable
// file: no owner to give (a copy in place) and no lease. A program appends
// a line at each moment of the copy; it is kept, and the run says so.
struct TAppend {
  const char* what;
  TMoment at;
  bool copied;  // the copy was under way: the line follows the new content
};

const TAppend kAppends[] = {
    {"WhileTheJournalIsMade", kJournal, false},
    {"RightBeforeTheGrowth", kGrowth, false},
    {"DuringTheCopy", kCopy, true},
};

void PrintTo(const TAppend& c, std::ostream* os) { *os << c.what; }

class AppendedWithoutALease : public TFolderOfAll, public testing::WithParamInterface<TAppend> {
 protected:
  TSeamGuard<files::PosixCalls> guard_{Posix()};
};

TEST_P(AppendedWithoutALease, IsKeptAndSaid) {
  const TAppend& c = GetParam();
  const std::string name = dir_.Path("f.txt");
  std::string old;
  for (int i = 0; i < 2000; ++i) old += "line " + std::to_string(i) + "\n";
  std::string converted;
  for (char ch : old) converted += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  WriteBytes(name, old);
  ASSERT_EQ(::chown(name.c_str(), kDaemon, kNogroup), 0);
  ASSERT_EQ(::chmod(name.c_str(), 0664), 0);
  At(c.at, "f.txt", [&] { ASSERT_EQ(Shell("echo later >> \"$0\"", name), 0); });
  const std::string said = AsUser(kNobody, kNogroup, [&] {
    ConvertFile(name);
    return std::string("converted");
  });
  EXPECT_EQ(said, "EReadError: Stream-Read-Fehler");
  EXPECT_TRUE(ReadBytes(name) == (c.copied ? converted : old) + "later\n")
      << ReadBytes(name).size() << " bytes";
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(Lstat(name).st_uid, kDaemon);
}

INSTANTIATE_TEST_SUITE_P(Program, AppendedWithoutALease, testing::ValuesIn(kAppends),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
