// The replacement as a whole against crashes, on Windows: every file
// operation of one conversion is recorded through the table of calls, and
// at every point (after each operation, with unflushed writes lost or
// kept) the state a crash would leave is built in a folder of its own. The
// file must read as the old content or the new one, or become the new one
// when the next conversion starts; every other name of it with it. Names
// made, changed or removed last in their order; a move with
// MOVEFILE_WRITE_THROUGH lasts at once. After the last operation the file
// reads new with all that was not flushed lost; and the operations are
// those that the design note's tables show.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "Convert.h"
#include "CrashCheck.h"
#include "CrashModel.h"
#include "Files.h"
#include "Journal.h"
#include "SeamGuard.h"
#include "SysUtils.h"
#include "TestFiles.h"
#include "Win32Calls.h"

namespace {

using files::Win32;
const files::Win32Calls& Real() { return files::RealWin32Calls(); }

TCrashModel gModel;
std::string gFolder;  // with its last backslash
std::map<HANDLE, std::uint64_t> gFiles;
std::set<HANDLE> gFolders;
std::set<TCrashModel::TState> gStates;
std::vector<std::string> gSequence;

void Did(const std::string& operation) { Recorded(gSequence, operation); }

void Point() {
  const auto states = gModel.CrashStates();
  gStates.insert(states.begin(), states.end());
}

std::string Base(const std::string& path) { return path.substr(gFolder.size()); }

std::uint64_t IdOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info = {};
  Real().GetFileInformationByHandle(h, &info);
  return static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}

std::uint64_t Position(HANDLE h) {
  LARGE_INTEGER zero = {}, at = {};
  Real().SetFilePointerEx(h, zero, &at, FILE_CURRENT);
  return static_cast<std::uint64_t>(at.QuadPart);
}

HANDLE WINAPI Create(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                     DWORD disposition, DWORD flags, HANDLE templ) {
  const bool made =
      (disposition == CREATE_NEW || disposition == CREATE_ALWAYS) && !gModel.Named(Base(name));
  const HANDLE h = Real().CreateFileA(name, access, share, sa, disposition, flags, templ);
  if (h == INVALID_HANDLE_VALUE || Real().GetFileType(h) != FILE_TYPE_DISK) return h;
  BY_HANDLE_FILE_INFORMATION info = {};
  Real().GetFileInformationByHandle(h, &info);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    gFolders.insert(h);
    return h;
  }
  gFiles[h] = IdOf(h);
  if (made) {
    gModel.Create(Base(name), gFiles[h]);
    Did("create " + Role(Base(name)));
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

BOOL WINAPI Move(LPCSTR from, LPCSTR to, DWORD flags) {
  const BOOL ok = Real().MoveFileExA(from, to, flags);
  if (ok) {
    gModel.Rename(Base(from), Base(to));
    Did("move " + Role(Base(from)) + " " + Role(Base(to)));
    if (flags & MOVEFILE_WRITE_THROUGH) gModel.FlushNames();
    Point();
  }
  return ok;
}

BOOL WINAPI Replace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID x,
                    LPVOID y) {
  const BOOL ok = Real().ReplaceFileA(replaced, replacement, backup, flags, x, y);
  if (ok) {
    gModel.Rename(Base(replacement), Base(replaced));
    Did("replace " + Role(Base(replaced)) + " " + Role(Base(replacement)));
    Point();
  }
  return ok;
}

BOOL WINAPI Delete(LPCSTR name) {
  const BOOL ok = Real().DeleteFileA(name);
  if (ok) {
    Did("delete " + Role(Base(name)));
    gModel.Remove(Base(name));
    Point();
  }
  return ok;
}

BOOL WINAPI Close(HANDLE h) {
  gFiles.erase(h);
  gFolders.erase(h);
  return Real().CloseHandle(h);
}

void Record() {
  Win32().CreateFileA = Create;
  Win32().WriteFile = Write;
  Win32().SetEndOfFile = End;
  Win32().FlushFileBuffers = Flush;
  Win32().MoveFileExA = Move;
  Win32().ReplaceFileA = Replace;
  Win32().DeleteFileA = Delete;
  Win32().CloseHandle = Close;
}

BY_HANDLE_FILE_INFORMATION Info(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return info;
}

// A journal names its file by identity, which a file made anew for a state
// does not keep: it is told the new one.
void Restamp(const std::string& journal,
             const std::map<std::uint64_t, BY_HANDLE_FILE_INFORMATION>& now) {
  std::string bytes = ReadBytes(journal);
  ASSERT_GE(bytes.size(), files::kJournalFooter);
  const std::uint64_t length =
      files::RecordLength(bytes.data() + bytes.size() - files::kJournalFooter);
  files::TJournalRecord record;
  ASSERT_TRUE(
      files::DecodeRecord(bytes.substr(bytes.size() - files::kJournalFooter - length), record));
  ASSERT_EQ(now.count(record.fileId), 1u);
  const BY_HANDLE_FILE_INFORMATION& info = now.at(record.fileId);
  record.volume = info.dwVolumeSerialNumber;
  record.fileId = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  WriteBytes(journal, bytes.substr(0, record.newSize) + files::EncodeRecord(record));
}

void Build(const TCrashModel::TState& state, const TTempDir& dir) {
  std::map<std::uint64_t, std::string> first;
  std::map<std::uint64_t, BY_HANDLE_FILE_INFORMATION> now;
  for (const auto& [name, id] : state.names) {
    const std::string path = dir.Path(name);
    if (first.count(id) != 0) {
      ASSERT_TRUE(CreateHardLinkA(path.c_str(), first[id].c_str(), nullptr));
      continue;
    }
    first[id] = path;
    WriteBytes(path, state.contents.at(id));
    now[id] = Info(path);
  }
  for (const auto& [name, id] : state.names)
    if (name.find(".brantel-journal") != std::string::npos) Restamp(dir.Path(name), now);
}

class CrashPoint : public testing::TestWithParam<TCrashCase> {};

TEST_P(CrashPoint, LeavesTheOldOrTheNewContentOrWhatTheNextRunCompletes) {
  const TCrashCase& c = GetParam();
  TTempDir dir;
  WriteBytes(dir.Path("file.txt"), c.before);
  if (c.secondLink) {
    ASSERT_TRUE(
        CreateHardLinkA(dir.Path("link.txt").c_str(), dir.Path("file.txt").c_str(), nullptr));
  }
  gModel = TCrashModel();
  gStates.clear();
  gSequence.clear();
  gFolder = dir.Path("");
  for (const std::string& name : dir.Names()) {
    const BY_HANDLE_FILE_INFORMATION info = Info(dir.Path(name));
    gModel.Existing(name,
                    static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
                    ReadBytes(dir.Path(name)));
  }
  {
    TSeamGuard<files::Win32Calls> guard(Win32());
    Record();
    ConvertFile(dir.Path("file.txt"));
  }
  EXPECT_EQ(gSequence, NoteSequence(std::string("windows-") + c.sequence));
  const std::string after = ReadBytes(dir.Path("file.txt"));
  CheckLasting(gModel.Lasting(), c, after, Build);
  CheckCrashStates(gStates, c, after, Build);
}

INSTANTIATE_TEST_SUITE_P(Replacement, CrashPoint, testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
