// While a file is converted no other program may write, rename, replace or
// delete it: it is held open without delete sharing from the open on, and
// without any sharing while it is copied in place. Real second processes
// try at those moments, and in the one moment when the file is not held:
// just before ReplaceFileW, which must open it itself. And a journal is put
// in place only when it is a regular file of one link.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/FilesFixture_win32.h"
#include "files/HandJournal.h"

namespace {

const files::Win32Calls& Real() { return files::RealWin32Calls(); }

// The moments: the first read of the file; the growth of a copy in place;
// the call of ReplaceFileW.
enum TMoment { kRead, kGrowth, kReplace };

TMoment gAt;
std::function<void()> gAct;  // what another program tries then, once

void ActAt(TMoment moment) {
  if (gAt != moment || !gAct) return;
  const std::function<void()> act = std::move(gAct);
  gAct = nullptr;
  act();
}

BOOL WINAPI ActingRead(HANDLE h, LPVOID p, DWORD n, LPDWORD got, LPOVERLAPPED o) {
  ActAt(kRead);
  return Real().ReadFile(h, p, n, got, o);
}

BOOL WINAPI ActingEnd(HANDLE h) {
  ActAt(kGrowth);
  return Real().SetEndOfFile(h);
}

BOOL WINAPI ActingReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags,
                          LPVOID x, LPVOID y) {
  ActAt(kReplace);
  return Real().ReplaceFileW(replaced, replacement, backup, flags, x, y);
}

struct TTry {
  const char* what;
  TMoment at;
  const char* access;  // what the other program opens the file for; none: it moves a file
  bool away;           // it moves the file away; else a saved file over it
  const char* said;    // why it failed: a sharing violation, or access to a file in use denied
};

void PrintTo(const TTry& c, std::ostream* os) { *os << c.what; }

const TTry kTries[] = {
    {"WriteWhileRead", kRead, "w", false, "failed 32"},
    {"DeleteWhileRead", kRead, "d", false, "failed 32"},
    {"RenameAwayWhileRead", kRead, nullptr, true, "failed 32"},
    {"RenameASaveOverItWhileRead", kRead, nullptr, false, "failed 5"},
    {"WriteWhileCopiedInPlace", kGrowth, "w", false, "failed 32"},
    {"RenameAwayWhileCopiedInPlace", kGrowth, nullptr, true, "failed 32"},
    {"RenameASaveOverItWhileCopiedInPlace", kGrowth, nullptr, false, "failed 5"},
};

class WhileConverted : public Win32Files, public testing::WithParamInterface<TTry> {};

TEST_P(WhileConverted, NoOtherProgramWritesRenamesOrReplacesTheFile) {
  const TTry& c = GetParam();
  const std::string name = Make("file.txt", "one\ntwo\n");
  const std::string save = Make("save.txt", "saved\n");
  std::vector<std::string> names = {"file.txt", "save.txt"};
  if (c.at == kGrowth) {
    ASSERT_TRUE(CreateHardLinkA(dir_.Path("link.txt").c_str(), name.c_str(), nullptr));
    names.push_back("link.txt");
  }
  files::Win32().ReadFile = ActingRead;
  files::Win32().SetEndOfFile = ActingEnd;
  gAt = c.at;
  std::string said;
  DWORD status = 0;
  gAct = [&] {
    THolder other(c.access != nullptr ? THolder::Opening(name, c.access, "rwd")
                  : c.away            ? THolder::Moving(name, dir_.Path("away"))
                                      : THolder::Moving(save, name));
    said = other.Said();
    status = other.Release();
  };
  ConvertFile(name);
  EXPECT_EQ(said, c.said);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(ReadBytes(name), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadBytes(save), "saved\n");
  ExpectAsItWas(name, "one\r\ntwo\r\n", GetFileAttributesA(name.c_str()), names);
}

INSTANTIATE_TEST_SUITE_P(SecondProcess, WhileConverted, testing::ValuesIn(kTries),
                         [](const auto& info) { return std::string(info.param.what); });

// Just before ReplaceFileW the file is not held. Whatever another program
// has put under the name by then (a save renamed over it, a link to
// another file) keeps the name with its own attributes, and so does the
// file that was read when a writer has opened it meanwhile: the run fails.
// (A save renamed over the file leaves no file of the old content, as it
// would at any other time.)
struct TAtReplace {
  const char* what;
  const char* file;   // what the other program moves, or opens for writing
  const char* to;     // where it moves it; none: it opens it
  const char* share;  // what it lets others do with a file it opens
  TRaised raised;
  const char* from;  // the file that has `name` after the run, as it was before
  const char* name;
  DWORD saveAttributes;
  const char* names;  // what the folder holds then, separated by spaces
};

void PrintTo(const TAtReplace& c, std::ostream* os) { *os << c.what; }

const TAtReplace kAtReplace[] = {
    {"ASaveRenamedOverIt", "save.txt", "file.txt", nullptr, kReadError, "save.txt", "file.txt", 0,
     "file.txt link.txt other.txt"},
    {"ALinkToAnotherFileRenamedOverIt", "link.txt", "file.txt", nullptr, kReadError, "link.txt",
     "file.txt", 0, "file.txt other.txt save.txt"},
    // Wine's ReplaceFileW refuses to replace a read-only file; Windows
    // would move it aside, and it would get the name back (a read error).
    {"AReadOnlySaveRenamedOverIt", "save.txt", "file.txt", nullptr, kCreateError, "save.txt",
     "file.txt", FILE_ATTRIBUTE_READONLY, "file.txt link.txt other.txt"},
    {"TheFileRenamedAway", "file.txt", "away", nullptr, kCreateError, "file.txt", "away", 0,
     "away link.txt other.txt save.txt"},
    {"AWriterThatLetsOthersDeleteIt", "file.txt", nullptr, "rwd", kReadError, "file.txt",
     "file.txt", 0, "file.txt link.txt other.txt save.txt"},
    {"AWriterThatDoesNotLetOthersDeleteIt", "file.txt", nullptr, "rw", kCreateError, "file.txt",
     "file.txt", 0, "file.txt link.txt other.txt save.txt"},
};

class AtTheReplacement : public Win32Files, public testing::WithParamInterface<TAtReplace> {};

TEST_P(AtTheReplacement, AnotherProgramsFileOrAWrittenOneKeepsTheName) {
  const TAtReplace& c = GetParam();
  const std::string name = Make("file.txt", "one\ntwo\n");
  Make("save.txt", "saved\n", c.saveAttributes);
  const std::string other = Make("other.txt", "other\n");
  ASSERT_TRUE(CreateHardLinkA(dir_.Path("link.txt").c_str(), other.c_str(), nullptr));
  const std::string content = ReadBytes(dir_.Path(c.from));
  const DWORD attributes = GetFileAttributesA(dir_.Path(c.from).c_str());
  files::Win32().ReplaceFileW = ActingReplace;
  gAt = kReplace;
  std::unique_ptr<THolder> program;
  gAct = [&] {
    program = std::make_unique<THolder>(c.to != nullptr
                                            ? THolder::Moving(dir_.Path(c.file), dir_.Path(c.to))
                                            : THolder::Opening(dir_.Path(c.file), "w", c.share));
  };
  EXPECT_TRUE(Raises(c.raised, name, [&] { ConvertFile(name); }));
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->Said(), c.to != nullptr ? "moved" : "ready");
  program.reset();
  std::istringstream listed(c.names);
  const std::vector<std::string> names{std::istream_iterator<std::string>(listed), {}};
  ExpectAsItWas(dir_.Path(c.name), content, attributes, names);
  EXPECT_EQ(ReadBytes(other), "other\n");
}

INSTANTIATE_TEST_SUITE_P(SecondProcess, AtTheReplacement, testing::ValuesIn(kAtReplace),
                         [](const auto& info) { return std::string(info.param.what); });

// A program that reads the file and lets others delete it does not stop
// the conversion. The file that was read comes out under the backup name
// and is deleted while that program still has it open; once it closes the
// file, the backup name is gone too.
TEST_F(Win32Files, AReaderThatLetsOthersDeleteTheFileLeavesNoBackupName) {
  const std::string name = Make("file.txt", "one\ntwo\n");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  files::Win32().ReplaceFileW = ActingReplace;
  gAt = kReplace;
  std::unique_ptr<THolder> program;
  gAct = [&] { program = std::make_unique<THolder>(name, "r", "rd"); };
  ConvertFile(name);
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->Ready()) << program->Said();
  program.reset();
  ExpectAsItWas(name, "one\r\ntwo\r\n", attributes, {"file.txt"});
}

// A journal made by hand beside a file of two names: the new content,
// then the record.
class WindowsJournal : public Win32Files {
 protected:
  void SetUp() override {
    name_ = Make("f.txt", old_);
    ASSERT_TRUE(CreateHardLinkA(dir_.Path("g.txt").c_str(), name_.c_str(), nullptr));
    const HANDLE h = CreateFileA(name_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info = {};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    journal_ = HandMadeJournal(
        "f.txt", info.dwVolumeSerialNumber,
        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, old_, new_);
  }
  std::string Journal() const { return dir_.Path("f.txt.brantel-journal"); }

  std::string name_, journal_;
  const std::string old_ = "one\ntwo\n", new_ = "one\r\ntwo\r\n";
};

TEST_F(WindowsJournal, OfOneNameIsCompleted) {
  WriteBytes(Journal(), journal_);
  EXPECT_TRUE(RaisesExactly<ECompletedConversion>(
      [&] { ConvertFile(name_); },
      FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen", name_)));
  EXPECT_EQ(ReadBytes(dir_.Path("g.txt")), new_);
  ExpectAsItWas(name_, new_, GetFileAttributesA(name_.c_str()), {"f.txt", "g.txt"});
}

// Another user's journal, where the file system keeps owners (Wine calls
// the running user every file's owner: told through the table of calls).
DWORD WINAPI GuestsOwnTheJournal(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                 PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                 PSECURITY_DESCRIPTOR* descriptor) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(h, &info) || info.nNumberOfLinks != 1)  // the file: two names
    return Real().GetSecurityInfo(h, type, what, owner, group, dacl, sacl, descriptor);
  static BYTE guests[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof guests;
  if (!CreateWellKnownSid(WinBuiltinGuestsSid, nullptr, guests, &size)) return GetLastError();
  *owner = guests;
  *descriptor = nullptr;
  return ERROR_SUCCESS;
}

TEST_F(WindowsJournal, OfAnotherOwnerIsNotTrusted) {
  WriteBytes(Journal(), journal_);
  files::Win32().GetSecurityInfo = GuestsOwnTheJournal;
  EXPECT_TRUE(RaisesExactly<EJournalError>(
      [&] { ConvertFile(name_); },
      FormatName(SystemText(u8"Datei %s: dem Journal f.txt.brantel-journal einer unterbrochenen "
                            u8"Umwandlung ist nicht zu trauen"),
                 name_)));
  EXPECT_EQ(ReadBytes(name_), old_);
  EXPECT_EQ(ReadBytes(Journal()), journal_);
}

TEST_F(WindowsJournal, ThatIsAFolderOrHasASecondNameIsNotTrusted) {
  const std::string untrusted = SystemText(
      u8"Datei %s: dem Journal f.txt.brantel-journal einer unterbrochenen Umwandlung ist nicht zu "
      u8"trauen");
  ASSERT_TRUE(CreateDirectoryA(Journal().c_str(), nullptr));
  EXPECT_TRUE(
      RaisesExactly<EJournalError>([&] { ConvertFile(name_); }, FormatName(untrusted, name_)));
  EXPECT_EQ(ReadBytes(name_), old_);
  ASSERT_TRUE(RemoveDirectoryA(Journal().c_str()));

  WriteBytes(dir_.Path("elsewhere"), journal_);
  ASSERT_TRUE(CreateHardLinkA(Journal().c_str(), dir_.Path("elsewhere").c_str(), nullptr));
  EXPECT_TRUE(
      RaisesExactly<EJournalError>([&] { ConvertFile(name_); }, FormatName(untrusted, name_)));
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { FileNeedsConversion(name_); },
                                           FormatName(untrusted, name_)));
  EXPECT_EQ(ReadBytes(name_), old_);
  EXPECT_EQ(ReadBytes(Journal()), journal_);
}

}  // namespace
