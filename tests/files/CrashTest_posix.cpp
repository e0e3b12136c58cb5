// The replacement as a whole against crashes: every file operation of one
// conversion is recorded through the table of calls, and at every point
// (after each operation, with unflushed writes lost or kept) the state a
// crash would leave is built in a folder of its own. The file must read as
// the old content or the new one, or become the new one when the next
// conversion starts; every other name of it with it. After the last
// operation it reads new with all that was not flushed lost; and the
// operations are those that the design note's tables show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "Convert.h"
#include "CrashCheck.h"
#include "CrashModel.h"
#include "Files.h"
#include "Journal.h"
#include "PosixCalls.h"
#include "SeamGuard.h"
#include "SysUtils.h"
#include "TestFiles.h"

namespace {

using files::Posix;
const files::PosixCalls& Real() { return files::RealPosixCalls(); }

// The recording: the model, which descriptor is which file, the states,
// and the operations in the design note's terms.
TCrashModel gModel;
std::map<int, std::uint64_t> gFiles;
std::set<int> gFolders;
std::set<TCrashModel::TState> gStates;
std::vector<std::string> gSequence;

void Did(const std::string& operation) { Recorded(gSequence, operation); }

void Point() {
  const auto states = gModel.CrashStates();
  gStates.insert(states.begin(), states.end());
}

void Opened(int fd) {
  struct stat st = {};
  if (fd < 0 || Real().fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) gFolders.insert(fd);
  if (S_ISREG(st.st_mode)) gFiles[fd] = st.st_ino;
}

void Written(int fd, std::uint64_t at, const void* p, ssize_t n) {
  if (n <= 0 || gFiles.count(fd) == 0) return;
  gModel.Write(gFiles[fd], at,
               std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)));
  Did("write " + RoleOf(gModel, gFiles[fd]));
  Point();
}

void Record() {
  Posix().open = [](const char* p, int f, mode_t m) {
    const int fd = Real().open(p, f, m);
    Opened(fd);
    return fd;
  };
  Posix().openat = [](int d, const char* name, int f, mode_t m) {
    const bool made = (f & O_CREAT) != 0 && !gModel.Named(name);
    const int fd = Real().openat(d, name, f, m);
    Opened(fd);
    if (fd >= 0 && made) {
      gModel.Create(name, gFiles[fd]);
      Did("create " + Role(name));
      Point();
    }
    return fd;
  };
  Posix().close = [](int fd) {
    gFiles.erase(fd);
    gFolders.erase(fd);
    return Real().close(fd);
  };
  Posix().write = [](int fd, const void* p, size_t n) {
    const ssize_t w = Real().write(fd, p, n);
    if (w > 0) Written(fd, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR) - w), p, w);
    return w;
  };
  Posix().pwrite = [](int fd, const void* p, size_t n, off_t at) {
    const ssize_t w = Real().pwrite(fd, p, n, at);
    Written(fd, static_cast<std::uint64_t>(at), p, w);
    return w;
  };
  Posix().fallocate = [](int fd, off_t at, off_t len) {
    const int err = Real().fallocate(fd, at, len);
    if (err == 0 && gFiles.count(fd) != 0) {
      // As a file system that raises the size once per extent: a page at a
      // time.
      const std::uint64_t id = gFiles[fd];
      const std::uint64_t end = static_cast<std::uint64_t>(at + len);
      for (std::uint64_t size = gModel.Content(id).size(); size < end;)
        gModel.Resize(id, size = std::min(end, (size / 4096 + 1) * 4096));
      Did("grow " + RoleOf(gModel, id));
      Point();
    }
    return err;
  };
  Posix().ftruncate = [](int fd, off_t len) {
    const int r = Real().ftruncate(fd, len);
    if (r == 0 && gFiles.count(fd) != 0) {
      gModel.Resize(gFiles[fd], static_cast<std::uint64_t>(len));
      Did("truncate " + RoleOf(gModel, gFiles[fd]));
      Point();
    }
    return r;
  };
  Posix().fsync = [](int fd) {
    const int r = Real().fsync(fd);
    if (r == 0 && gFolders.count(fd) != 0) {
      gModel.FlushNames();
      Did("fsync folder");
    }
    if (r == 0 && gFiles.count(fd) != 0) {
      gModel.Flush(gFiles[fd]);
      Did("fsync " + RoleOf(gModel, gFiles[fd]));
    }
    Point();
    return r;
  };
  Posix().renameat = [](int d1, const char* from, int d2, const char* to, unsigned flags) {
    const int r = Real().renameat(d1, from, d2, to, flags);
    if (r == 0 && (flags & RENAME_EXCHANGE) != 0) {
      gModel.Exchange(from, to);
      Did("exchange " + Role(from) + " " + Role(to));
    } else if (r == 0) {
      gModel.Rename(from, to);
      Did("rename " + Role(from) + " " + Role(to));
    }
    if (r == 0) Point();
    return r;
  };
  Posix().unlinkat = [](int d, const char* name, int flags) {
    const int r = Real().unlinkat(d, name, flags);
    if (r == 0) {
      Did("remove " + Role(name));
      gModel.Remove(name);
      Point();
    }
    return r;
  };
}

// A journal names its file by identity, which a file made anew for a state
// does not keep: it is told the new one.
void Restamp(const std::string& journal, const std::map<std::uint64_t, struct stat>& now) {
  std::string bytes = ReadBytes(journal);
  ASSERT_GE(bytes.size(), files::kJournalFooter);
  const std::uint64_t length =
      files::RecordLength(bytes.data() + bytes.size() - files::kJournalFooter);
  files::TJournalRecord record;
  ASSERT_TRUE(
      files::DecodeRecord(bytes.substr(bytes.size() - files::kJournalFooter - length), record));
  ASSERT_EQ(now.count(record.fileId), 1u);
  const struct stat& st = now.at(record.fileId);
  record.volume = st.st_dev;
  record.fileId = st.st_ino;
  WriteBytes(journal, bytes.substr(0, record.newSize) + files::EncodeRecord(record));
}

// Builds a state in an empty folder: one file of each content, linked
// under each of its names.
void Build(const TCrashModel::TState& state, const TTempDir& dir) {
  std::map<std::uint64_t, std::string> first;
  std::map<std::uint64_t, struct stat> now;
  for (const auto& [name, id] : state.names) {
    const std::string path = dir.Path(name);
    if (first.count(id) != 0) {
      ASSERT_EQ(::link(first[id].c_str(), path.c_str()), 0);
      continue;
    }
    first[id] = path;
    WriteBytes(path, state.contents.at(id));
    ASSERT_EQ(::stat(path.c_str(), &now[id]), 0);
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
    ASSERT_EQ(::link(dir.Path("file.txt").c_str(), dir.Path("link.txt").c_str()), 0);
  }
  gModel = TCrashModel();
  gStates.clear();
  gSequence.clear();
  for (const std::string& name : dir.Names()) {
    struct stat st = {};
    ASSERT_EQ(::stat(dir.Path(name).c_str(), &st), 0);
    gModel.Existing(name, st.st_ino, ReadBytes(dir.Path(name)));
  }
  {
    TSeamGuard<files::PosixCalls> guard(Posix());
    Record();
    ConvertFile(dir.Path("file.txt"));
  }
  EXPECT_EQ(gSequence, NoteSequence(std::string("posix-") + c.sequence));
  const std::string after = ReadBytes(dir.Path("file.txt"));
  CheckLasting(gModel.Lasting(), c, after, Build);
  CheckCrashStates(gStates, c, after, Build);
}

INSTANTIATE_TEST_SUITE_P(Replacement, CrashPoint, testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
