// The replacement as a whole against crashes, on Windows: every file
// operation of one conversion is recorded through the table of calls, and
// at every point (after each operation, with unflushed writes lost or
// kept) the state a crash would leave is built in a folder of its own. The
// file must read as the old content or the new one, or become the new one
// when the next conversion starts; every other name of it with it. Names
// made, changed or removed last in their order; a move with
// MOVEFILE_WRITE_THROUGH lasts at once; ReplaceFileW with a backup name
// renames twice (the file to the backup name, then the new one to the
// file's), and between the two the file has no name: what had it must then
// be under the backup name. Whatever a crash leaves under the backup name
// the next conversion leaves alone. After the last operation the file
// reads new with all that was not flushed lost; and the operations are
// those that the design note's tables show. The same when another program
// renames a save over the file just before ReplaceFileW.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>

#include "convert/Convert.h"
#include "files/CrashCheck.h"
#include "files/Files.h"
#include "files/Journal.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"
#include "support/CrashModel.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

namespace {

BY_HANDLE_FILE_INFORMATION Info(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return info;
}

TFileIdentity Identity(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

}  // namespace

TFileIdentity IdentityOf(const std::string& path) { return Identity(Info(path)); }

bool HardLink(const std::string& existing, const std::string& path) {
  return CreateHardLinkA(path.c_str(), existing.c_str(), nullptr) != 0;
}

namespace {

using files::Win32;
const files::Win32Calls& Real() { return files::RealWin32Calls(); }

TCrashModel gModel;
std::string gFolder;  // with its last backslash
std::map<HANDLE, std::uint64_t> gFiles;
std::set<HANDLE> gFolders;
std::map<HANDLE, std::string> gOpened;  // the name each file was opened by
std::set<TCrashModel::TState> gStates;
std::vector<std::string> gSequence;
std::string gBackup;  // the backup name that ReplaceFileW was given
std::string gSave;    // what another program renames over the file just before ReplaceFileW

void Did(const std::string& operation) { Recorded(gSequence, operation); }

void Point() {
  const auto states = gModel.CrashStates();
  gStates.insert(states.begin(), states.end());
}

std::string Base(const std::string& path) { return path.substr(gFolder.size()); }
std::string Base(LPCWSTR path) { return Base(TextOfWide(path)); }

// A name as the note's tables write it: B the backup name.
std::string Name(const std::string& base) {
  return !gBackup.empty() && base == gBackup ? "B" : Role(base);
}

std::uint64_t IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info = {};
  Real().GetFileInformationByHandle(h, &info);
  return Identity(info).file;
}

std::uint64_t Position(HANDLE h) {
  LARGE_INTEGER zero = {}, at = {};
  Real().SetFilePointerEx(h, zero, &at, FILE_CURRENT);
  return static_cast<std::uint64_t>(at.QuadPart);
}

HANDLE WINAPI Create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                     DWORD disposition, DWORD flags, HANDLE templ) {
  const bool made =
      (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) && !gModel.Named(Base(name));
  const HANDLE h = Real().CreateFileW(name, access, share, sa, disposition, flags, templ);
  if (h == INVALID_HANDLE_VALUE || Real().GetFileType(h) != FILE_TYPE_DISK) return h;
  BY_HANDLE_FILE_INFORMATION info = {};
  Real().GetFileInformationByHandle(h, &info);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    gFolders.insert(h);
    return h;
  }
  gFiles[h] = IdOf(h);
  gOpened[h] = Base(name);
  if (made) {
    gModel.Create(Base(name), gFiles[h]);
    Did("create " + Name(Base(name)));
    Point();
  }
  return h;
}

BOOL WINAPI Write(HANDLE h, LPCVOID p, DWORD n, LPDWORD put, LPOVERLAPPED o) {
  const std::uint64_t at = Position(h);
  const BOOL ok = Real().WriteFile(h, p, n, put, o);
  if (ok && *put > 0 && gFiles.count(h) != 0) {
    gModel.Write(gFiles[h], at, std::string(static_cast<const char*>(p), *put));
    Did("write " + RoleOf(gModel, gFiles[h]));
    Point();
  }
  return ok;
}

BOOL WINAPI End(HANDLE h) {
  const BOOL ok = Real().SetEndOfFile(h);
  if (ok && gFiles.count(h) != 0) {
    gModel.Resize(gFiles[h], Position(h));
    Did("resize " + RoleOf(gModel, gFiles[h]));
    Point();
  }
  return ok;
}

BOOL WINAPI Flush(HANDLE h) {
  const BOOL ok = Real().FlushFileBuffers(h);
  if (ok && gFolders.count(h) != 0) {
    gModel.FlushNames();
    Did("flush folder");
    Point();
  }
  if (ok && gFiles.count(h) != 0) {
    gModel.Flush(gFiles[h]);
    Did("flush " + RoleOf(gModel, gFiles[h]));
    Point();
  }
  return ok;
}

BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  const BOOL ok = Real().MoveFileExW(from, to, flags);
  if (ok) {
    gModel.Rename(Base(from), Base(to));
    Did("move " + Name(Base(from)) + " " + Name(Base(to)));
    if (flags & MOVEFILE_WRITE_THROUGH) gModel.FlushNames();
    Point();
  }
  return ok;
}

BOOL WINAPI Replace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID x,
                    LPVOID y) {
  if (!gSave.empty()) {  // the other program's rename, flushed
    EXPECT_TRUE(Real().MoveFileExW(WideText(gFolder + gSave).c_str(), replaced,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    gModel.Rename(gSave, Base(replaced));
    gModel.FlushNames();
    gSave.clear();
  }
  const BOOL ok = Real().ReplaceFileW(replaced, replacement, backup, flags, x, y);
  if (ok) {
    std::string operation = "replace " + Role(Base(replaced)) + " " + Role(Base(replacement));
    if (backup != nullptr) {
      gBackup = Base(backup);
      gModel.Rename(Base(replaced), gBackup);
      operation += " " + Name(gBackup);
    }
    gModel.Rename(Base(replacement), Base(replaced));
    Did(operation);
    Point();
  }
  return ok;
}

BOOL WINAPI Delete(LPCWSTR name) {
  const BOOL ok = Real().DeleteFileW(name);
  if (ok) {
    Did("delete " + Role(Base(name)));
    gModel.Remove(Base(name));
    Point();
  }
  return ok;
}

// A file deleted through its handle, when the handle closes (at once).
BOOL WINAPI SetInformation(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
  const BOOL ok = Real().SetFileInformationByHandle(h, what, info, size);
  if (ok && what == FileDispositionInfo && gOpened.count(h) != 0) {
    Did("delete " + Name(gOpened[h]));
    gModel.Remove(gOpened[h]);
    Point();
  }
  return ok;
}

BOOL WINAPI Close(HANDLE h) {
  gFiles.erase(h);
  gOpened.erase(h);
  gFolders.erase(h);
  return Real().CloseHandle(h);
}

void Record() {
  Win32().CreateFileW = Create;
  Win32().WriteFile = Write;
  Win32().SetEndOfFile = End;
  Win32().FlushFileBuffers = Flush;
  Win32().MoveFileExW = Move;
  Win32().ReplaceFileW = Replace;
  Win32().DeleteFileW = Delete;
  Win32().SetFileInformationByHandle = SetInformation;
  Win32().CloseHandle = Close;
}

// A fresh model of the folder, which holds the files that are there now.
void Start(const TTempDir& dir) {
  gModel = ModelOf(dir, dir.Names());
  gStates.clear();
  gSequence.clear();
  gBackup.clear();
  gFolder = dir.Path("");
}

// What a crash leaves under the backup name is what had the file's name
// when ReplaceFileW was called (`displaced`), and the next conversion leaves
// it as it is. Without a name the file is only between ReplaceFileW's two
// renames: the next conversion finds nothing to open then.
void CheckBackupKept(const std::set<TCrashModel::TState>& states, const std::string& displaced) {
  for (const TCrashModel::TState& state : states) {
    SCOPED_TRACE(Trace(state));
    const bool named = state.names.count("file.txt") != 0;
    if (gBackup.empty() || state.names.count(gBackup) == 0) {
      EXPECT_TRUE(named) << "the file lost its name";
      continue;
    }
    TTempDir crashed;
    Build(state, crashed);
    const std::string kept = state.contents.at(state.names.at(gBackup));
    EXPECT_EQ(kept, displaced);
    if (named) {
      ConvertFile(crashed.Path("file.txt"));
    } else {
      EXPECT_THROW(ConvertFile(crashed.Path("file.txt")), EFOpenError);
    }
    EXPECT_EQ(ReadBytes(crashed.Path(gBackup)), kept);
  }
}

class CrashPoint : public testing::TestWithParam<TCrashCase> {};

TEST_P(CrashPoint, LeavesTheOldOrTheNewContentOrWhatTheNextRunCompletes) {
  const TCrashCase& c = GetParam();
  TTempDir dir;
  ASSERT_TRUE(MakeCase(c, dir));
  Start(dir);
  {
    TSeamGuard<files::Win32Calls> guard(Win32());
    Record();
    ConvertFile(dir.Path("file.txt"));
  }
  EXPECT_EQ(gSequence, NoteSequence(std::string("windows-") + c.sequence));
  std::vector<std::string> left = dir.Names();
  std::sort(left.begin(), left.end());
  const std::vector<std::string> kept = c.secondLink
                                            ? std::vector<std::string>{"file.txt", "link.txt"}
                                            : std::vector<std::string>{"file.txt"};
  EXPECT_EQ(left, kept);
  const std::string after = ReadBytes(dir.Path("file.txt"));
  CheckLasting(gModel.Lasting(), c, after);
  std::set<TCrashModel::TState> named;
  for (const TCrashModel::TState& state : gStates)
    if (state.names.count("file.txt") != 0) named.insert(state);
  CheckCrashStates(named, c, after);
  CheckBackupKept(gStates, c.before);
}

INSTANTIATE_TEST_SUITE_P(Replacement, CrashPoint, testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Another program renames its save over the file just before ReplaceFileW,
// the one moment when the file is not held: what comes out under the
// backup name is not the file that was read, and it gets the name back.
// At every point the save is under some name, and the file's name reads
// the old content, the new one or the save.
TEST(CrashPointGivingWay, KeepsTheOtherProgramsSaveUnderSomeName) {
  const std::string before = "one\ntwo\rthree", save = "saved\n";
  TTempDir dir;
  WriteBytes(dir.Path("file.txt"), before);
  ConvertFile(dir.Path("file.txt"));
  const std::string converted = ReadBytes(dir.Path("file.txt"));
  WriteBytes(dir.Path("file.txt"), before);
  WriteBytes(dir.Path("save.txt"), save);
  Start(dir);
  gSave = "save.txt";
  {
    TSeamGuard<files::Win32Calls> guard(Win32());
    Record();
    EXPECT_THROW(ConvertFile(dir.Path("file.txt")), EReadError);
  }
  EXPECT_EQ(gSequence, NoteSequence("windows-give-way"));
  EXPECT_EQ(ReadBytes(dir.Path("file.txt")), save);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"file.txt"});
  {
    TTempDir crashed;
    Build(gModel.Lasting(), crashed);
    EXPECT_EQ(ReadBytes(crashed.Path("file.txt")), save);
    EXPECT_EQ(crashed.Names(), std::vector<std::string>{"file.txt"});
  }
  ASSERT_GT(gStates.size(), 4u);
  for (const TCrashModel::TState& state : gStates) {
    SCOPED_TRACE(Trace(state));
    bool saved = false;
    for (const auto& [name, id] : state.names) saved = saved || state.contents.at(id) == save;
    EXPECT_TRUE(saved);
    if (state.names.count("file.txt") != 0) {
      const std::string now = state.contents.at(state.names.at("file.txt"));
      EXPECT_TRUE(now == before || now == converted || now == save) << testing::PrintToString(now);
    }
  }
  CheckBackupKept(gStates, save);
}

}  // namespace
