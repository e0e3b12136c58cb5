// The POSIX replacement at its edges: names as long as a name may be, a
// second process that opens the file while it is converted, journals that
// the next conversion must not put in place, and interrupts that must not
// land on a thread working beside a conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "convert/Convert.h"
#include "convert/Pipeline.h"
#include "files/Files.h"
#include "files/HandJournal.h"
#include "files/Journal.h"
#include "files/PosixCalls.h"
#include "files/PosixRace.h"
#include "support/Failure.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

namespace {

using files::Posix;

struct LongName {
  const char* what;
  std::string name;
  bool secondLink;
};

void PrintTo(const LongName& c, std::ostream* os) { *os << c.what; }

std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  while (out.size() + s.size() <= n) out += s;
  return out;
}

// "ä" is two bytes: a shortened name must not cut one in half.
const LongName kLongNames[] = {
    {"248 bytes", std::string(244, 'n') + ".txt", false},
    {"255 bytes", std::string(251, 'n') + ".txt", false},
    {"255 bytes of two-byte letters", Repeat(u8"ä", 250) + "x.txt", false},
    {"255 bytes, hard-linked", std::string(251, 'n') + ".txt", true},
    {"250 bytes of two-byte letters, hard-linked", Repeat(u8"ä", 246) + ".txt", true},
};

class EveryName : public testing::TestWithParam<LongName> {};

TEST_P(EveryName, ThatExistsConverts) {
  TTempDir dir;
  const std::string name = dir.Path(GetParam().name);
  ASSERT_LE(GetParam().name.size(), 255u);
  WriteBytes(name, "a\nb");
  ASSERT_EQ(ReadBytes(name), "a\nb");
  if (GetParam().secondLink) {
    ASSERT_EQ(::link(name.c_str(), dir.Path("other").c_str()), 0);
  }
  std::vector<std::string> created;
  {
    TSeamGuard<files::PosixCalls> guard(Posix());
    static std::vector<std::string>* seen;
    seen = &created;
    Posix().openat = [](int d, const char* n, int f, mode_t m) {
      if ((f & O_CREAT) != 0) seen->push_back(n);
      return files::RealPosixCalls().openat(d, n, f, m);
    };
    ConvertFile(name);
  }
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_LE(created[0].size(), 255u);
  EXPECT_EQ(created[0].substr(0, 4), "." + GetParam().name.substr(0, 3));
  EXPECT_EQ(dir.Names().size(), GetParam().secondLink ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryName, testing::ValuesIn(kLongNames),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A second process opens the file for writing while it is converted: it
// waits for the read lease, the conversion gives way, and its line lands
// in the file, which is otherwise as it was.
TEST(PosixReplace, GivesWayToAProcessThatOpensTheFileForWriting) {
  TTempDir dir;
  const std::string name = dir.Path("log.txt");
  WriteBytes(name, "one\ntwo\n");
  pid_t writer = -1;
  EXPECT_TRUE(RaisesExactly<EFCreateError>(
      [&] {
        files::TSourceFile source(name);
        files::TReplacement replacement(source);
        char buffer[64];
        ASSERT_EQ(source.Read(buffer, sizeof buffer), 8u);
        replacement.Write("one\r\ntwo\r\n", 10);
        writer = ::fork();
        if (writer == 0) {  // a program of its own, which shares none of our files
          ::execl("/bin/sh", "sh", "-c", "echo three >> \"$0\"", name.c_str(), nullptr);
          ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!LeaseBreaking() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(LeaseBreaking()) << "the second process is not waiting for the lease";
        while (source.Read(buffer, sizeof buffer) > 0) {
        }
        replacement.Commit();
      },
      FormatName("Datei %s kann nicht erstellt werden", name)));
  ASSERT_GT(writer, 0);
  int status = -1;
  const auto start = std::chrono::steady_clock::now();
  ::waitpid(writer, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
      << "the second process waited for the kernel to break the lease";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(name), "one\ntwo\nthree\n");
  EXPECT_EQ(dir.Names().size(), 1u);
}

// A journal left by a kill during a copy in place, made by hand: the new
// content, then the record.
class Journals : public testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_.Path("f.txt");
    WriteBytes(name_, old_);
    ASSERT_EQ(::link(name_.c_str(), dir_.Path("g.txt").c_str()), 0);
  }
  std::string Journal() const { return dir_.Path("f.txt.brantel-journal"); }
  void Leave(const std::string& fileNow) {
    struct stat st = {};
    ASSERT_EQ(::stat(name_.c_str(), &st), 0);
    WriteBytes(Journal(), HandMadeJournal("f.txt", st.st_dev, st.st_ino, old_, new_));
    std::ofstream(name_, std::ios::binary | std::ios::in | std::ios::out) << fileNow;
  }
  TTempDir dir_;
  std::string name_;
  const std::string old_ = "one\ntwo\n";
  const std::string new_ = "one\r\ntwo\r\n";
};

TEST_F(Journals, AHalfCopiedFileIsCompletedAndTheCheckSaysSo) {
  Leave(std::string("one\r\ntwo\0\0", 10));
  EXPECT_TRUE(FileNeedsConversion(name_));
  EXPECT_EQ(dir_.Names().size(), 3u) << "the check changes nothing";
  EXPECT_TRUE(RaisesExactly<ECompletedConversion>(
      [&] { ConvertFile(name_); },
      FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen", name_)));
  EXPECT_EQ(ReadBytes(dir_.Path("g.txt")), new_);
  EXPECT_EQ(dir_.Names().size(), 2u);
  ConvertFile(name_);  // an ordinary conversion again
  EXPECT_EQ(ReadBytes(name_), new_);
}

TEST_F(Journals, AreNotPutInPlaceOverAChangeOrAnotherFile) {
  const std::string changed =
      u8"Datei %s wurde nach einer unterbrochenen Umwandlung verändert; deren Ergebnis bleibt in "
      u8"f.txt.brantel-journal";
  Leave(std::string("one\r\nTWO\0\0", 10));  // edited after the kill
  const std::string edited = ReadBytes(name_);
  EXPECT_TRUE(
      RaisesExactly<EJournalError>([&] { ConvertFile(name_); }, FormatName(changed, name_)));
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { FileNeedsConversion(name_); },
                                           FormatName(changed, name_)));
  EXPECT_EQ(ReadBytes(name_), edited);
  EXPECT_EQ(ReadBytes(Journal()).substr(0, new_.size()), new_);

  // The name now leads to another file, of the same content.
  ASSERT_EQ(::unlink(name_.c_str()), 0);
  WriteBytes(name_, old_);
  EXPECT_TRUE(
      RaisesExactly<EJournalError>([&] { ConvertFile(name_); }, FormatName(changed, name_)));
  EXPECT_EQ(ReadBytes(name_), old_);
}

TEST_F(Journals, ADamagedJournalIsSaidAndLeftAlone) {
  Leave(old_);
  std::string bytes = ReadBytes(Journal());
  bytes[2] ^= 1;  // in the new content
  WriteBytes(Journal(), bytes);
  EXPECT_TRUE(RaisesExactly<EJournalError>(
      [&] { ConvertFile(name_); },
      FormatName(u8"Datei %s: das Journal f.txt.brantel-journal einer unterbrochenen Umwandlung "
                 u8"ist beschädigt",
                 name_)));
  EXPECT_EQ(ReadBytes(name_), old_);
  EXPECT_EQ(ReadBytes(Journal()), bytes);
}

// An interrupt sent to the process must find the thread on which the file
// layer holds it off while a file is replaced, never the one that writes
// behind it (whose handler would remove the temporary file under it).
TEST(WorkBeside, TheWriterBehindTakesNoInterrupt) {
  const std::string input(64, 'a');
  std::size_t at = 0;
  const auto read = [&](char* p, std::size_t n) {
    const std::size_t k = std::min(n, input.size() - at);
    std::memcpy(p, input.data() + at, k);
    at += k;
    return k;
  };
  const std::thread::id caller = std::this_thread::get_id();
  bool behind = false, blocked = true;
  const auto write = [&](const char*, std::size_t) {
    if (std::this_thread::get_id() == caller) return;
    behind = true;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) blocked = blocked && sigismember(&mask, sig);
  };
  TPipeline pipe(read, write, 16, 16, 16);
  for (TPipeline::TBlock b = pipe.Next(); b.n > 0; b = pipe.Next()) {
    std::memcpy(b.out, b.in, b.n);
    pipe.Put(b.n);
  }
  pipe.Finish(nullptr, 0);
  EXPECT_TRUE(behind);
  EXPECT_TRUE(blocked);
}

}  // namespace
