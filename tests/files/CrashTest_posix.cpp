// The replacement as a whole against crashes: every file operation of one
// conversion is recorded through the table of calls, and at every point
// (after each operation, with unflushed writes lost or kept) the state a
// crash would leave is built in a folder of its own. The file must read as
// the old content or the new one, or become the new one when the next
// conversion starts; every other name of it with it. After the last
// operation it reads new with all that was not flushed lost; and the
// operations are those that the design note's tables show. The same for a
// whole run of crlf over files in two folders, side by side, with what it
// reported converted at each point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "convert/Convert.h"
#include "crlf/Options.h"
#include "crlf/Run.h"
#include "files/CrashCheck.h"
#include "files/Files.h"
#include "files/Journal.h"
#include "files/PosixCalls.h"
#include "rtl/SysUtils.h"
#include "support/CrashModel.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

TFileIdentity IdentityOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

bool HardLink(const std::string& existing, const std::string& path) {
  return ::link(existing.c_str(), path.c_str()) == 0;
}

namespace {

using files::Posix;
const files::PosixCalls& Real() { return files::RealPosixCalls(); }

// The recording: the model, which descriptor is which file and which
// folder (by its path below the test's folder, gRoot), the states with the
// files reported converted before them, and the operations in the design
// note's terms. The operations of several threads are recorded one at a
// time, each with its real call.
std::mutex gMutex;
TCrashModel gModel;
std::string gRoot;
std::map<int, std::uint64_t> gFiles;
std::map<int, std::string> gFolders;
std::map<TCrashModel::TState, std::set<std::string>> gStates;
std::vector<std::string> gSequence;
int gReports = -1;  // where the run's standard error is read; -1: not read
std::string gReportText;
std::set<std::string> gReported;  // below gRoot

void Did(const std::string& operation) { Recorded(gSequence, operation); }

// The attribute that marks a file copied in place for its other names.
bool IsMark(const char* name) { return std::string(name) == "user.brantel.journal"; }

// The files named by the lines "converted NAME" written so far.
void ReadReports() {
  if (gReports < 0) return;
  char buffer[4096];
  for (ssize_t n; (n = ::read(gReports, buffer, sizeof buffer)) > 0;)
    gReportText.append(buffer, static_cast<std::size_t>(n));
  const std::string prefix = "converted " + gRoot + "/";
  for (std::size_t end; (end = gReportText.find('\n')) != std::string::npos;) {
    const std::string line = gReportText.substr(0, end);
    gReportText.erase(0, end + 1);
    if (line.rfind(prefix, 0) == 0) gReported.insert(line.substr(prefix.size()));
  }
}

void Point() {
  ReadReports();
  for (const TCrashModel::TState& state : gModel.CrashStates())
    gStates[state].insert(gReported.begin(), gReported.end());
}

void Opened(int fd) {
  struct stat st = {};
  if (fd < 0 || Real().fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    const std::string path =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    gFolders[fd] = path.rfind(gRoot + "/", 0) == 0 ? path.substr(gRoot.size() + 1) : "";
  }
  if (S_ISREG(st.st_mode)) gFiles[fd] = st.st_ino;
}

// A name in the folder `dir` as the model knows it: below gRoot.
std::string Key(int dir, const std::string& name) {
  const auto folder = gFolders.find(dir);
  return folder == gFolders.end() || folder->second.empty() ? name : folder->second + "/" + name;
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
    const std::lock_guard<std::mutex> lock(gMutex);
    const int fd = Real().open(p, f, m);
    Opened(fd);
    return fd;
  };
  Posix().openat = [](int d, const char* name, int f, mode_t m) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const bool made = (f & O_CREAT) != 0 && !gModel.Named(Key(d, name));
    const int fd = Real().openat(d, name, f, m);
    Opened(fd);
    if (fd >= 0 && made) {
      gModel.Create(Key(d, name), gFiles[fd]);
      Did("create " + Role(name));
      Point();
    }
    return fd;
  };
  Posix().close = [](int fd) {
    const std::lock_guard<std::mutex> lock(gMutex);
    gFiles.erase(fd);
    gFolders.erase(fd);
    return Real().close(fd);
  };
  Posix().write = [](int fd, const void* p, size_t n) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const ssize_t w = Real().write(fd, p, n);
    if (w > 0) Written(fd, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_CUR) - w), p, w);
    return w;
  };
  Posix().pwrite = [](int fd, const void* p, size_t n, off_t at) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const ssize_t w = Real().pwrite(fd, p, n, at);
    Written(fd, static_cast<std::uint64_t>(at), p, w);
    return w;
  };
  Posix().fallocate = [](int fd, off_t at, off_t len) {
    const std::lock_guard<std::mutex> lock(gMutex);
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
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().ftruncate(fd, len);
    if (r == 0 && gFiles.count(fd) != 0) {
      gModel.Resize(gFiles[fd], static_cast<std::uint64_t>(len));
      Did("truncate " + RoleOf(gModel, gFiles[fd]));
      Point();
    }
    return r;
  };
  Posix().fsync = [](int fd) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().fsync(fd);
    if (r == 0 && gFolders.count(fd) != 0) {
      gModel.FlushNames(gFolders[fd]);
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
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().renameat(d1, from, d2, to, flags);
    if (r == 0 && (flags & RENAME_EXCHANGE) != 0) {
      gModel.Exchange(Key(d1, from), Key(d2, to));
      Did("exchange " + Role(from) + " " + Role(to));
    } else if (r == 0) {
      gModel.Rename(Key(d1, from), Key(d2, to));
      Did("rename " + Role(from) + " " + Role(to));
    }
    if (r == 0) Point();
    return r;
  };
  // The mark that a copy in place leaves on the file for its other names:
  // a step of its own, which no crash state needs (the journal lies beside
  // the name that the next run is given). The ACL and the attributes that a
  // new file is given before its content are no steps.
  Posix().fsetxattr = [](int fd, const char* name, const void* value, size_t n, int flags) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().fsetxattr(fd, name, value, n, flags);
    if (r == 0 && IsMark(name) && gFiles.count(fd) != 0) Did("mark " + RoleOf(gModel, gFiles[fd]));
    return r;
  };
  Posix().fremovexattr = [](int fd, const char* name) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().fremovexattr(fd, name);
    if (r == 0 && IsMark(name) && gFiles.count(fd) != 0)
      Did("unmark " + RoleOf(gModel, gFiles[fd]));
    return r;
  };
  Posix().unlinkat = [](int d, const char* name, int flags) {
    const std::lock_guard<std::mutex> lock(gMutex);
    const int r = Real().unlinkat(d, name, flags);
    if (r == 0) {
      Did("remove " + Role(name));
      gModel.Remove(Key(d, name));
      Point();
    }
    return r;
  };
}

class CrashPoint : public testing::TestWithParam<TCrashCase> {};

TEST_P(CrashPoint, LeavesTheOldOrTheNewContentOrWhatTheNextRunCompletes) {
  const TCrashCase& c = GetParam();
  TTempDir dir;
  ASSERT_TRUE(MakeCase(c, dir));
  gModel = ModelOf(dir, dir.Names());
  gRoot = std::filesystem::canonical(dir.dir()).string();
  gStates.clear();
  gSequence.clear();
  {
    TSeamGuard<files::PosixCalls> guard(Posix());
    Record();
    ConvertFile(dir.Path("file.txt"));
  }
  EXPECT_EQ(gSequence, NoteSequence(std::string("posix-") + c.sequence));
  const std::string after = ReadBytes(dir.Path("file.txt"));
  CheckLasting(gModel.Lasting(), c, after);
  std::set<TCrashModel::TState> states;
  for (const auto& [state, reported] : gStates) states.insert(state);
  CheckCrashStates(states, c, after);
}

// A run of crlf -r over files in two folders, four at a time: at every
// point, each file reads old or new, and every file that the run had
// reported converted reads new; after the run, with all that was not
// flushed lost, every file reported reads new.
TEST(CrashPointRun, EachFileOldOrNewAndEachReportedOneNew) {
  const std::map<std::string, std::string> before = {{"one/a.txt", "a\nb"},
                                                     {"one/b.txt", "c\rd\r"},
                                                     {"one/c.txt", "kept\r\n"},
                                                     {"one/d.txt", "e\n\nf\n"},
                                                     {"two/e.txt", "g\rh\n"},
                                                     {"two/f.txt", "i"},
                                                     {"two/g.txt", std::string(5000, '\n')}};
  TTempDir dir;
  std::filesystem::create_directory(dir.Path("one"));
  std::filesystem::create_directory(dir.Path("two"));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    WriteBytes(dir.Path(name), bytes);
    names.push_back(name);
  }
  gModel = ModelOf(dir, names);
  gRoot = std::filesystem::canonical(dir.dir()).string();
  gStates.clear();
  gSequence.clear();
  gReported.clear();
  gReportText.clear();
  TOptions o;
  o.recursive = true;
  o.verbose = true;
  o.attributes = false;
  o.jobs = 4;
  o.names = {gRoot};
  int reports[2];
  ASSERT_EQ(::pipe2(reports, O_NONBLOCK | O_CLOEXEC), 0);
  const int stdErr = ::dup(2);
  ASSERT_EQ(::dup2(reports[1], 2), 2);
  gReports = reports[0];
  int status = -1;
  {
    TSeamGuard<files::PosixCalls> guard(Posix());
    Record();
    status = RunCommand(o);
  }
  ::dup2(stdErr, 2);
  ::close(stdErr);
  ::close(reports[1]);
  ReadReports();
  gReports = -1;
  ::close(reports[0]);
  EXPECT_EQ(status, 0);

  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : before) after[name] = ReadBytes(dir.Path(name));
  std::set<std::string> changed;
  for (const auto& [name, bytes] : before)
    if (after[name] != bytes) changed.insert(name);
  EXPECT_EQ(gReported, changed);
  EXPECT_EQ(changed.size(), before.size() - 1);

  // What a state leaves of each file; those reported must read new.
  const auto check = [&](const TCrashModel::TState& state, const std::set<std::string>& reported) {
    TTempDir crashed;
    Build(state, crashed);
    SCOPED_TRACE(Trace(state));
    for (const auto& [name, bytes] : before) {
      ASSERT_EQ(state.names.count(name), 1u) << name << " lost its name";
      const std::string now = ReadBytes(crashed.Path(name));
      if (reported.count(name) != 0) {
        EXPECT_EQ(now, after[name]) << name << " was reported converted";
      } else {
        EXPECT_TRUE(now == bytes || now == after[name])
            << name << ": " << testing::PrintToString(now);
      }
    }
  };
  check(gModel.Lasting(), gReported);
  ASSERT_GT(gStates.size(), before.size());
  for (const auto& [state, reported] : gStates) check(state, reported);
}

INSTANTIATE_TEST_SUITE_P(Replacement, CrashPoint, testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
