// The POSIX file layer against real files, a real second process, a real
// full disk, and each system call made to fail in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/PosixCalls.h"
#include "support/Failure.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

namespace {

using files::Posix;

// The exact messages the tests expect; FormatName fills in the file's path, and RaisesExactly
// compares the whole message.
const std::string kCreateError = "Datei %s kann nicht erstellt werden";
const std::string kOpenError = u8"Datei %s kann nicht geöffnet werden";

// Uses lstat, so a symbolic link is examined itself and not its target. A failing lstat fails the
// test but still returns the zeroed struct.
struct stat Stat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every test here replaces members of Posix() to make a system call fail, and guard_ is built from
// Posix(). dir_ is declared after guard_, so it is destroyed first.
class PosixFiles : public testing::Test {
 protected:
  // chmod runs after the bytes are written, so a mode without write bits such as 0444 does not
  // stop WriteBytes. Returns the full path.
  std::string Make(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    const std::string path = dir_.Path(name);
    WriteBytes(path, bytes);
    ::chmod(path.c_str(), mode);
    return path;
  }
  TSeamGuard<files::PosixCalls> guard_{Posix()};
  TTempDir dir_;
};

// Only root can give the file another owner (1234:5678); otherwise it keeps the running user's.
// Conversion must turn "a\nb\n" into "a\r\nb\r\n" and leave mode, owner, group and a folder with
// no temporary file.
TEST_F(PosixFiles, KeepsModeAndOwner) {
  const std::string name = Make("kept.txt", "a\nb\n", 0640);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(name.c_str(), 1234, 5678), 0);
  }
  const struct stat before = Stat(name);
  ConvertFile(name);
  const struct stat after = Stat(name);
  EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"kept.txt"});
}

// In a walked folder the new file may have its owner and group already,
// or get another group than the file's (a set-group-ID folder of another).
TEST_F(PosixFiles, InAWalkedFolderKeepsOwnerAndGroupWhateverTheNewFileGets) {
  // Giving owners and groups to both the folder and the file needs both the effective user and the
  // effective group to be root.
  if (::geteuid() != 0 || ::getegid() != 0) GTEST_SKIP() << "needs root, to give owners";
  struct TCase {
    const char* what;
    gid_t folderGroup;
    bool setGroupId;
    uid_t owner;
    gid_t group;
  };
  const TCase cases[] = {
      {"the running user's in a folder of its group", 0, false, 0, 0},
      {"the same in a set-group-ID folder", 0, true, 0, 0},
      {"another group's", 0, false, 0, 5678},
      {"another user's", 0, false, 1234, 0},
      {"the running user's in a set-group-ID folder of another group", 5678, true, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder name comes from the case's index, so the five cases use in-0 to in-4 and never
    // share a folder.
    const std::string sub = dir_.Path(std::string("in-") + std::to_string(&c - cases));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(::chown(sub.c_str(), 0, c.folderGroup), 0);
    // 02755 sets the set-group-ID bit. In case five, a new file made in the folder gets group
    // 5678, while the file's group is 0 and must stay 0.
    ASSERT_EQ(::chmod(sub.c_str(), c.setGroupId ? 02755 : 0755), 0);
    const std::string name = sub + "/f.txt";
    WriteBytes(name, "a\nb\n");
    ASSERT_EQ(::chown(name.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    const files::TFolder folder(sub);
    EXPECT_EQ(ConvertChangedFile(files::TPlace(folder, "f.txt"), false), TConverted::kConverted);
    const struct stat after = Stat(name);
    EXPECT_EQ(ReadBytes(name), "a\r\nb\r\n");
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    // The mask keeps the permission and special bits and drops the file-type bits that st_mode
    // also holds.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

TEST_F(PosixFiles, ASymbolicLinkStaysALinkAndItsTargetChanges) {
  const std::string target = Make("target.txt", "x\ny");
  const std::string link = dir_.Path("link.txt");
  // The link is relative, so it resolves inside dir_. After conversion lstat must still see a
  // link, and only two names remain.
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  ConvertFile(link);
  EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
  EXPECT_EQ(ReadBytes(target), "x\r\ny\r\n");
  EXPECT_EQ(dir_.Names().size(), 2u);
}

// If the converted name were replaced by a new file, first.txt would keep the old bytes and
// st_nlink would drop to 1. The same inode with two links shows the new bytes went into the shared
// file.
TEST_F(PosixFiles, EveryHardLinkSeesTheNewContent) {
  const std::string first = Make("first.txt", "p\nq\n");
  const std::string second = dir_.Path("second.txt");
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  const ino_t inode = Stat(first).st_ino;
  ConvertFile(second);
  EXPECT_EQ(ReadBytes(first), "p\r\nq\r\n");
  EXPECT_EQ(Stat(first).st_ino, inode);
  EXPECT_EQ(Stat(first).st_nlink, 2u);
  EXPECT_EQ(dir_.Names().size(), 2u);
}

// With fchown refused, a new file could not get the old owner, so the layer must write in place:
// the inode stays. "m\rn" shows that a lone CR and a missing final break both become CRLF.
TEST_F(PosixFiles, AnOwnerThatCannotBeGivenIsKeptByWritingInPlace) {
  const std::string name = Make("foreign.txt", "m\rn");
  const ino_t inode = Stat(name).st_ino;
  Posix().fchown = [](int, uid_t, gid_t) { return errno = EPERM, -1; };
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "m\r\nn\r\n");
  EXPECT_EQ(Stat(name).st_ino, inode);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"foreign.txt"});
}

// Root could write a 0444 file regardless of its bits, so the refusal must come from the bits
// themselves and not from a failed open.
TEST_F(PosixFiles, RefusesAFileWithoutWriteBitsAlsoForRoot) {
  const std::string name = Make("readonly.txt", "r\n", 0444);
  EXPECT_TRUE(
      RaisesExactly<EFCreateError>([&] { ConvertFile(name); }, FormatName(kCreateError, name)));
  EXPECT_EQ(ReadBytes(name), "r\n");
  EXPECT_EQ(Stat(name).st_mode & 07777, 0444u);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"readonly.txt"});
}

TEST_F(PosixFiles, RefusesANameThatIsNoRegularFile) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Nothing ever opens the FIFO for writing, so the test finishes only if ConvertFile refuses the
  // name without waiting for a writer.
  EXPECT_TRUE(RaisesExactly<EFOpenError>([&] { ConvertFile(fifo); }, FormatName(kOpenError, fifo)));
}

// A second process that opens the file and takes an open-file-description
// lock on it, as a cooperating editor would; it lets go when told. Or one
// that opens it with `flags` and takes what `take` takes (false: it could
// not).
class THolder {
 public:
  // A write lock needs a descriptor open for writing, hence O_RDWR. The zeroed flock covers the
  // whole file (start 0, length 0), and F_OFD_SETLK returns at once with a failure if the lock
  // conflicts.
  THolder(const std::string& path, short lockType)
      : THolder(path, lockType == F_WRLCK ? O_RDWR : O_RDONLY, [lockType](int fd) {
          struct flock fl = {};
          fl.l_type = lockType;
          return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
        }) {}
  THolder(const std::string& path, int flags, const std::function<bool(int)>& take) {
    // ready carries one byte from the child to the parent; release is only ever closed by the
    // parent, which gives the child's read end-of-file.
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    // The child holds the file in a separate process, so its locks conflict with this process's.
    // It ends with _exit, so no test-framework cleanup runs in the copy.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      ::signal(SIGIO, SIG_IGN);  // a lease break, which it does not answer
      const int fd = ::open(path.c_str(), flags);
      // take runs only on a descriptor that opened; a failed open reports 'n'.
      const char ok = fd >= 0 && take(fd) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // If the read fails, 'n' stays and Holds() is false, so the test asserts before using the
    // holder.
    char ok = 'n';
    // Blocks until the child has opened the file and taken its hold, so the constructor returns
    // only once the hold is in place.
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    holds_ = ok == 'y';
    ::close(ready[0]);
    // Keeping only the write end of release means that closing it in the destructor is the whole
    // signal to let go.
    release_ = release[1];
  }
  bool Holds() const { return holds_; }
  // Waiting for the child makes sure its descriptor, and every lock on it, is gone before the next
  // block of the test runs; it also reaps the child.
  ~THolder() {
    ::close(release_);
    int status;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_;
  int release_;
  bool holds_ = false;
};

TEST_F(PosixFiles, AFileHeldOpenByAnotherProcessIsLeftAlone) {
  const std::string name = Make("held.txt", "h\n");
  {
    // A write lock stops even the open, hence EFOpenError. Under a read lock the file can be read
    // but not replaced, hence EFCreateError.
    THolder writer(name, F_WRLCK);
    ASSERT_TRUE(writer.Holds());
    EXPECT_TRUE(
        RaisesExactly<EFOpenError>([&] { ConvertFile(name); }, FormatName(kOpenError, name)));
  }
  {
    THolder reader(name, F_RDLCK);
    ASSERT_TRUE(reader.Holds());
    EXPECT_TRUE(
        RaisesExactly<EFCreateError>([&] { ConvertFile(name); }, FormatName(kCreateError, name)));
    EXPECT_TRUE(FileNeedsConversion(name)) << "reading alongside another reader is allowed";
  }
  EXPECT_EQ(ReadBytes(name), "h\n");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"held.txt"});
  // Both holders have ended with their blocks, so the same conversion now succeeds: "h\n" becomes
  // "h\r\n".
  ConvertFile(name);
  EXPECT_EQ(ReadBytes(name), "h\r\n");
}

// A look that changes nothing (a check, --info) reads a file whatever
// another program holds of it: open for writing, locked by any lock, while
// a conversion would leave it alone.
struct THold {
  // what names the instantiated test. take returns whether the hold was taken on the descriptor
  // opened with flags.
  const char* what;
  int flags;
  std::function<bool(int)> take;
};

// Four holds: a plain open for writing, an open-file-description write lock, a process-owned
// record lock, and a BSD exclusive flock on a read-only descriptor.
const THold kHolds[] = {
    {"OpenForWriting", O_WRONLY, [](int) { return true; }},
    {"WriteLocked", O_RDWR,
     [](int fd) {
       struct flock fl = {};
       fl.l_type = F_WRLCK;
       return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
     }},
    {"PosixWriteLocked", O_RDWR,
     [](int fd) {
       struct flock fl = {};
       fl.l_type = F_WRLCK;
       return ::fcntl(fd, F_SETLK, &fl) == 0;
     }},
    {"FlockedExclusively", O_RDONLY, [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
};

class HeldByAnother : public PosixFiles, public testing::WithParamInterface<THold> {};

TEST_P(HeldByAnother, IsReadByALook) {
  // "a\nb\r\n" holds one bare LF and one CRLF, which the counts must show while the holder keeps
  // its hold.
  const std::string name = Make("held.txt", "a\nb\r\n");
  THolder holder(name, GetParam().flags, GetParam().take);
  ASSERT_TRUE(holder.Holds());
  EXPECT_TRUE(FileNeedsConversion(name));
  const TFileBreaks counts = CountFileBreaks(name);
  EXPECT_EQ(counts.counts.lf, 1u);
  EXPECT_EQ(counts.counts.crlf, 1u);
  // Read as found in a walked folder too.
  const files::TFolder folder(dir_.Path());
  folder.List();
  EXPECT_TRUE(FileNeedsConversion(files::TPlace(folder, "held.txt")));
  // Any Exception subclass is accepted: for a conversion it matters only that it refuses and the
  // bytes stay.
  EXPECT_THROW(ConvertFile(name), Exception);
  EXPECT_EQ(ReadBytes(name), "a\nb\r\n");
}

INSTANTIATE_TEST_SUITE_P(Look, HeldByAnother, testing::ValuesIn(kHolds),
                         [](const auto& info) { return std::string(info.param.what); });

// A file that another conversion copies in place holds its write lease:
// a look fails at once, as the open for a conversion does, and waits for
// no lease break.
TEST_F(PosixFiles, ALookAtAFileUnderAWriteLeaseFailsAtOnce) {
  const std::string name = Make("copied.txt", "c\n");
  // A write lease on a read-only descriptor is granted only where the file system supports it;
  // when a lease is missing the test is skipped instead of failing.
  THolder copier(name, O_RDONLY, [](int fd) { return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0; });
  if (!copier.Holds()) GTEST_SKIP() << "no write lease on this file system";
  // The child ignores SIGIO and never gives up the lease until released, so a look that waited for
  // the lease break would wait on the holder. Both looks must fail with EFOpenError instead.
  EXPECT_TRUE(
      RaisesExactly<EFOpenError>([&] { FileNeedsConversion(name); }, FormatName(kOpenError, name)));
  EXPECT_TRUE(
      RaisesExactly<EFOpenError>([&] { CountFileBreaks(name); }, FormatName(kOpenError, name)));
}

// What a look reports of a file that another program changes while it is
// read: the bytes it read, if the file kept its size while it was read;
// otherwise a failure to read.
struct TChange {
  const char* what;
  // The writing happens inside the read hook, so it lands after the open and before any byte is
  // read.
  const char* bytes;  // written before the look's first read
};

const TChange kChanges[] = {
    {"Appended", "one\ntwo\nthree\n"},
    {"CutShort", "one\n"},
};

class ChangedWhileLookedAt : public PosixFiles, public testing::WithParamInterface<TChange> {};

TEST_P(ChangedWhileLookedAt, FailsToRead) {
  // Static, so the hook lambda, which captures nothing, can reach them.
  static std::string gName, gBytes;
  gName = Make("moving.txt", "one\ntwo\n");
  gBytes = GetParam().bytes;
  // Runs both looks on the same file. Each pass first restores the original eight bytes.
  for (const bool counts : {false, true}) {
    WriteBytes(gName, "one\ntwo\n");
    Posix().read = [](int fd, void* buf, size_t n) {
      // Every read call rewrites the file, so the size seen at the open never matches the size
      // while reading, growing to 14 bytes or shrinking to 4.
      WriteBytes(gName, gBytes);  // after the open, before the bytes come
      return files::RealPosixCalls().read(fd, buf, n);
    };
    if (counts) {
      EXPECT_THROW(CountFileBreaks(gName), EReadError);
    } else {
      EXPECT_THROW(FileNeedsConversion(gName), EReadError);
    }
    // Restored before the next pass, so the second look's setup writes are not hooked.
    Posix().read = files::RealPosixCalls().read;
  }
  EXPECT_EQ(ReadBytes(gName), gBytes);
}

INSTANTIATE_TEST_SUITE_P(Look, ChangedWhileLookedAt, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.what); });

// A program that opens the file for writing while it is read, before the
// first change was found, stops the replacement that would begin then: its
// writes would go to the old file.
TEST_F(PosixFiles, AWriterWhileTheFileIsReadStopsALaterReplacement) {
  const std::string name = Make("read.txt", "same\r\nthen\n");
  // F_GETLEASE answering F_UNLCK tells the layer that its lease was broken; setting and releasing
  // leases still go to the kernel.
  Posix().fcntlLease = [](int fd, int cmd, int type) {
    if (cmd == F_GETLEASE) return F_UNLCK;  // broken: someone opened it for writing
    return files::RealPosixCalls().fcntlLease(fd, cmd, type);
  };
  // "same\r\nthen\n" has its first change only at the second line, so the lease is checked after
  // reading the CRLF line and before any replacement begins.
  EXPECT_TRUE(RaisesExactly<EFCreateError>([&] { ConvertChangedFile(name, false); },
                                           FormatName(kCreateError, name)));
  EXPECT_TRUE(FileNeedsConversion(name)) << "a check goes on";
  EXPECT_EQ(ReadBytes(name), "same\r\nthen\n");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"read.txt"});
}

// Where the kernel grants no lease, the file's size and times tell.
TEST_F(PosixFiles, AFileThatChangesWhileItIsConvertedIsLeftAlone) {
  const std::string name = Make("moving.txt", "one\ntwo\n");
  // Every lease call fails with EINVAL, so only the size and times checks can see the other
  // writer.
  Posix().fcntlLease = [](int, int, int) { return errno = EINVAL, -1; };
  EXPECT_THROW(
      {
        files::TSourceFile source(name);
        files::TReplacement replacement(source);
        char buf[64];
        while (source.Read(buf, sizeof buf) > 0) {
        }
        WriteBytes(name, "one\ntwo\nthree\n");  // another program writes meanwhile
        replacement.Write("one\r\ntwo\r\n", 10);
        replacement.Commit();
      },
      EReadError);
  EXPECT_EQ(ReadBytes(name), "one\ntwo\nthree\n");
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"moving.txt"});
}

// Each failing call, and what the user is told, with the system's reason
// (0: none); the file must survive.
struct Injected {
  const char* what;
  std::function<void()> fail;
  // exception is compared with ClassName(). reason is the expected SystemError(), with 0 where the
  // failure has no system error.
  const char* exception;
  int reason;
};

// Counts calls for hooks whose first call behaves differently from later ones; each case that uses
// it resets it in its own fail.
int gCalls;

TEST_F(PosixFiles, EveryFailingCallLeavesTheFileAsItWas) {
  const Injected cases[] = {
      {"open", [] { Posix().open = [](const char*, int, mode_t) { return errno = EACCES, -1; }; },
       "EFOpenError", EACCES},
      {"read", [] { Posix().read = [](int, void*, size_t) -> ssize_t { return errno = EIO, -1; }; },
       "EReadError", EIO},
      {"short read",
       [] {
         gCalls = 0;
         Posix().read = [](int fd, void* b, size_t) -> ssize_t {
           // The first read returns only 3 of the 8 bytes and the next returns 0, so the file
           // seems to end early. That is reported as EReadError with no system reason.
           return gCalls++ == 0 ? files::RealPosixCalls().read(fd, b, 3) : 0;
         };
       },
       "EReadError", 0},
      {"write",
       [] { Posix().write = [](int, const void*, size_t) -> ssize_t { return errno = EIO, -1; }; },
       "EWriteError", EIO},
      {"short write, then a full disk",
       [] {
         gCalls = 0;
         Posix().write = [](int fd, const void* b, size_t n) -> ssize_t {
           // Half the first block is written; every later write fails with ENOSPC, the reason the
           // error must carry.
           if (gCalls++ == 0) return files::RealPosixCalls().write(fd, b, n / 2);
           return errno = ENOSPC, -1;
         };
       },
       "EWriteError", ENOSPC},
      {"fsync", [] { Posix().fsync = [](int) { return errno = EIO, -1; }; }, "EWriteError", EIO},
      {"size changed at commit",
       [] {
         gCalls = 0;
         Posix().fstat = [](int fd, struct stat* st) {
           const int r = files::RealPosixCalls().fstat(fd, st);
           // The first fstat is real. Each later one reports one byte more, so at commit the file
           // looks as if it had changed size.
           if (gCalls++ > 0) st->st_size += 1;
           return r;
         };
       },
       "EReadError", 0},
      {"rename",
       [] {
         Posix().renameat = [](int, const char*, int, const char*, unsigned) {
           return errno = EBUSY, -1;
         };
       },
       "EFCreateError", EBUSY},
      {"fchmod", [] { Posix().fchmod = [](int, mode_t) { return errno = EPERM, -1; }; },
       "EFCreateError", EPERM},
      {"temporary file",
       [] {
         Posix().openat = [](int d, const char* n, int f, mode_t m) {
           // Only opens with O_CREAT fail, so the source still opens but no temporary file can be
           // made.
           if ((f & O_CREAT) != 0) return errno = EACCES, -1;
           return files::RealPosixCalls().openat(d, n, f, m);
         };
       },
       "EFCreateError", EACCES},
      {"access",
       [] { Posix().faccessat = [](int, const char*, int, int) { return errno = EROFS, -1; }; },
       "EFCreateError", EROFS},
  };
  for (const Injected& c : cases) {
    SCOPED_TRACE(c.what);
    // Make rewrites victim.txt fresh for each case, so one case's outcome cannot carry into the
    // next.
    const std::string name = Make("victim.txt", "keep\nme\n", 0600);
    c.fail();
    // These values remain if ConvertFile raises nothing, and they fail both checks below.
    std::string raised = "nothing";
    int reason = -1;
    try {
      ConvertFile(name);
    } catch (const Exception& e) {
      raised = e.ClassName();
      reason = e.SystemError();
    }
    // Restored before the checks and before the next case, so each case's hook acts alone.
    Posix() = files::RealPosixCalls();
    EXPECT_EQ(raised, c.exception);
    EXPECT_EQ(reason, c.reason) << std::strerror(reason);
    EXPECT_EQ(ReadBytes(name), "keep\nme\n");
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"victim.txt"});
  }
}

TEST_F(PosixFiles, AHardLinkedFileSurvivesAFailedGrowth) {
  const std::string name = Make("linked.txt", "s\nt\n");
  ASSERT_EQ(::link(name.c_str(), dir_.Path("other.txt").c_str()), 0);
  // The hook returns the error number rather than setting errno and returning -1.
  Posix().fallocate = [](int, off_t, off_t) { return ENOSPC; };
  // A hard-linked file is written in place and must grow from 4 to 6 bytes; the refused growth
  // must raise EWriteError, with both links kept and the bytes unchanged.
  EXPECT_TRUE(RaisesExactly<EWriteError>([&] { ConvertFile(name); }, "Stream-Write-Fehler"));
  Posix() = files::RealPosixCalls();
  EXPECT_EQ(dir_.Names().size(), 2u);
  EXPECT_EQ(ReadBytes(name), "s\nt\n");
}

// A tmpfs of a few pages: a real full disk. Needs root to mount.
class FullDisk : public testing::Test {
 protected:
  void SetUp() override { Mount("size=256k"); }
  // A second Mount unmounts the earlier tmpfs first, so mounts never stack over dir_.
  void Mount(const char* options) {
    if (mounted_) ::umount(dir_.Path().c_str());
    mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                   << "): the full disk is not tested";
  }
  // Unmounts before dir_ is destroyed, since dir_ is declared in this fixture.
  void TearDown() override {
    if (mounted_) ::umount(dir_.Path().c_str());
  }
  TTempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, FailsAtTheFirstWriteAndKeepsTheFile) {
  // 200 KiB of filler in a 256 KiB tmpfs leaves less room than the 80 KiB copy needs, so the first
  // write already fails.
  WriteBytes(dir_.Path("filler"), std::string(200 << 10, 'f'));
  const std::string name = dir_.Path("lf.txt");
  const std::string text = std::string(40 << 10, '\n');  // grows to 80 KiB
  WriteBytes(name, text);
  ASSERT_EQ(ReadBytes(name).size(), text.size());
  EXPECT_TRUE(RaisesExactly<EWriteError>([&] { ConvertFile(name); }, "Stream-Write-Fehler"));
  EXPECT_TRUE(ReadBytes(name) == text);
  // The filler and lf.txt; no temporary file is left.
  EXPECT_EQ(dir_.Names().size(), 2u);
}

TEST_F(FullDisk, FailsAtALaterWriteAndKeepsTheFile) {
  Mount("size=4m");
  const std::string name = dir_.Path("big.txt");
  std::string text;
  while (text.size() < (2 << 20)) text += "\n\n\n\nline\n";  // the first block fits
  WriteBytes(name, text);
  EXPECT_TRUE(RaisesExactly<EWriteError>([&] { ConvertFile(name); }, "Stream-Write-Fehler"));
  EXPECT_TRUE(ReadBytes(name) == text);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"big.txt"});
}

TEST_F(FullDisk, AHardLinkedFileThatCannotGrowKeepsItsBytes) {
  Mount("size=280k");
  const std::string name = dir_.Path("a.txt");
  const std::string text = std::string(50 << 10, 'a') + std::string(50 << 10, '\n');
  WriteBytes(name, text);  // 100 KiB grows to 150 KiB: the copy fits, the growth does not
  ASSERT_EQ(::link(name.c_str(), dir_.Path("b.txt").c_str()), 0);
  EXPECT_TRUE(RaisesExactly<EWriteError>([&] { ConvertFile(name); }, "Stream-Write-Fehler"));
  // b.txt is the other name of the same file, so its bytes show the in-place attempt left the
  // content whole.
  EXPECT_TRUE(ReadBytes(dir_.Path("b.txt")) == text);
  EXPECT_EQ(dir_.Names().size(), 2u);
}

TEST_F(FullDisk, AReadOnlyFileSystemRefusesTheReplacement) {
  const std::string name = dir_.Path("ro.txt");
  WriteBytes(name, "z\n");
  // MS_REMOUNT turns the mounted tmpfs read-only while keeping its files, so ro.txt can still be
  // read but nothing can be created or replaced.
  ASSERT_EQ(::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
  EXPECT_TRUE(
      RaisesExactly<EFCreateError>([&] { ConvertFile(name); }, FormatName(kCreateError, name)));
  EXPECT_EQ(ReadBytes(name), "z\n");
}

}  // namespace
