// What a file carries besides its content keeps on being carried: its
// ACL, its extended attributes and its inode flags, on a replacement by an
// exchange of names, a copy in place and an output file that is there;
// a folder's default ACL is not let in, and at no moment is the new
// content readable by a user the old file keeps out (a second process of
// that user tries, at the first write of the content and of the copy). A
// file that is immutable or append-only is refused and left as it is.
// On real file systems (images on loop devices) and on a tmpfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/PosixCalls.h"
#include "files/PosixRace.h"
#include "support/Failure.h"
#include "support/SeamGuard.h"
#include "support/TestFiles.h"

namespace {

using files::Posix;

const std::string kOld = "one\ntwo\nthree\n";
const std::string kNew = "one\r\ntwo\r\nthree\r\n";
const std::string kAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// The standard output of a command (and its errors), as it is.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A file system of its own for each test, mounted at mnt, with a folder d
// that everyone may look into.
class TFileSystem {
 public:
  // False (and why) where it cannot be had here.
  bool Mount(const std::string& type, std::string& why) {
    mnt_ = dir_.Path("mnt");
    if (::mkdir(mnt_.c_str(), 0755) != 0) return why = "no folder", false;
    if (type == "tmpfs") {
      mounted_ = ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=8m") == 0;
    } else {
      const std::string image = dir_.Path("disk.img");
      const std::string size = type == "xfs" ? "300M" : type == "btrfs" ? "128M" : "16M";
      if (Shell("truncate -s " + size + " \"$0\" && mkfs." + type + " -q \"$0\" > /dev/null",
                image) != 0)
        return why = "no mkfs." + type, false;
      device_ = Output("losetup -f --show '" + image + "'");
      if (!device_.empty() && device_.back() == '\n') device_.pop_back();
      mounted_ =
          !device_.empty() && ::mount(device_.c_str(), mnt_.c_str(), type.c_str(), 0, nullptr) == 0;
    }
    if (!mounted_) return why = "cannot mount " + type, false;
    return ::mkdir(Folder().c_str(), 0755) == 0 || (why = "no folder", false);
  }
  ~TFileSystem() {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
    if (!device_.empty()) Shell("losetup -d \"$0\"", device_);
  }
  std::string Folder() const { return mnt_ + "/d"; }
  std::string Outside(const std::string& name) const { return dir_.Path(name); }

 private:
  TTempDir dir_;
  std::string mnt_, device_;
  bool mounted_ = false;
};

enum TKind { kExchange, kCopyInPlace, kOutput };
const char* const kKindNames[] = {"Exchanged", "CopiedInPlace", "AnOutputFile"};

// Converts f.txt in `folder` as the kind says: alone, with a second name
// g.txt (a copy in place), or as the output file of another.
void Convert(TKind kind, const TFileSystem& fs) {
  const std::string name = fs.Folder() + "/f.txt";
  if (kind != kOutput) return ConvertFile(name);
  bool completed = false;
  ConvertFileTo(fs.Outside("in.txt"), name, false, completed);
}

void Prepare(TKind kind, const TFileSystem& fs) {
  WriteBytes(fs.Folder() + "/f.txt", kind == kOutput ? "theirs\n" : kOld);
  if (kind == kOutput) WriteBytes(fs.Outside("in.txt"), kOld);
  if (kind == kCopyInPlace) {
    ASSERT_EQ(::link((fs.Folder() + "/f.txt").c_str(), (fs.Folder() + "/g.txt").c_str()), 0);
  }
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the user nobody reads of the folder's entries but the file's own
// names, at the moment a write of the conversion begins: the names read,
// and how many such entries there were.
struct TProbe {
  std::string folder;
  std::string read;
  int seen = 0;
  bool done = false;
};
TProbe gProbe;

void ProbeNow() {
  if (gProbe.done) return;
  gProbe.done = true;
  const std::string said = AsUser(kNobody, kNogroup, [] {
    std::string read;
    int seen = 0;
    for (const std::string& name : NamesIn(gProbe.folder)) {
      if (name == "f.txt" || name == "g.txt") continue;
      ++seen;
      const int fd = ::open((gProbe.folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) read += name + " ";
      if (fd >= 0) ::close(fd);
    }
    return std::to_string(seen) + ":" + read;
  });
  gProbe.seen = std::stoi(said);
  gProbe.read = said.substr(said.find(':') + 1);
}

struct TKept {
  const char* what;
  const char* setup;  // in the folder, on f.txt; f.txt is then nobody's to read in none
};

void PrintTo(const TKept& c, std::ostream* os) { *os << c.what; }

const TKept kKept[] = {
    {"AnAclThatKeepsAUserOut", "chmod 0644 f.txt && setfacl -m u:nobody:---,u:daemon:rw f.txt"},
    {"AFoldersDefaultAclThatNamesAUser", "chmod 0640 f.txt && setfacl -d -m u:nobody:rwx ."},
    {"UsersAttributes",
     "chmod 0640 f.txt && setfattr -n user.origin -v here f.txt && setfattr -n user.none f.txt"},
    {"TrustedAttributes", "chmod 0640 f.txt && setfattr -n trusted.origin -v root f.txt"},
    {"NoDumpAndNoAccessTimes", "chmod 0640 f.txt && chattr +dA f.txt"},
};

// What the tools say of the file's ACL, attributes and flags.
std::string Carried(const std::string& folder) {
  return Output("cd '" + folder + "' && getfacl -cp f.txt; getfattr -d -m - f.txt; lsattr f.txt");
}

class WhatAFileCarries : public testing::TestWithParam<std::tuple<const char*, TKept, TKind>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for mounts and other users";
    std::string why;
    if (!fs_.Mount(std::get<0>(GetParam()), why)) GTEST_SKIP() << why;
    Prepare(std::get<2>(GetParam()), fs_);
  }
  TFileSystem fs_;
};

TEST_P(WhatAFileCarries, StaysWithItAndLetsNoOneElseIn) {
  const TKept& c = std::get<1>(GetParam());
  const TKind kind = std::get<2>(GetParam());
  const std::string folder = fs_.Folder(), name = folder + "/f.txt";
  if (Shell(std::string("cd \"$0\" && { ") + c.setup + "; } > /dev/null 2>&1", folder) != 0)
    GTEST_SKIP() << "this file system does not take: " << c.setup;
  const std::string before = Carried(folder);
  const std::vector<std::string> names = NamesIn(folder);
  ASSERT_NE(Shell(kAs + "cat \"$0\" > /dev/null 2>&1", name), 0) << "nobody reads it";
  {
    TSeamGuard<files::PosixCalls> guard(Posix());
    gProbe = TProbe();
    gProbe.folder = folder;
    Posix().write = [](int fd, const void* p, size_t n) {
      ProbeNow();
      return files::RealPosixCalls().write(fd, p, n);
    };
    Posix().pwrite = [](int fd, const void* p, size_t n, off_t at) {
      gProbe.done = false;  // once more: the journal is there now
      ProbeNow();
      Posix().pwrite = files::RealPosixCalls().pwrite;
      return files::RealPosixCalls().pwrite(fd, p, n, at);
    };
    Convert(kind, fs_);
  }
  EXPECT_GT(gProbe.seen, 0) << "the new content was somewhere beside the file";
  EXPECT_EQ(gProbe.read, "") << "nobody read the new content before it was in place";
  EXPECT_EQ(ReadBytes(name), kNew);
  EXPECT_EQ(Carried(folder), before);
  EXPECT_NE(Shell(kAs + "cat \"$0\" > /dev/null 2>&1", name), 0) << "nobody reads it";
  EXPECT_EQ(NamesIn(folder), names);
}

// Each keeps ACLs, attributes and flags in its own way (btrfs and XFS
// have flags of their own, tmpfs keeps them in memory).
const char* const kFileSystems[] = {"ext4", "tmpfs", "xfs", "btrfs"};

INSTANTIATE_TEST_SUITE_P(Attributes, WhatAFileCarries,
                         testing::Combine(testing::ValuesIn(kFileSystems), testing::ValuesIn(kKept),
                                          testing::Values(kExchange, kCopyInPlace, kOutput)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).what + "_" +
                                  kKindNames[std::get<2>(info.param)];
                         });

// Whether the conversion fails with "kann nicht erstellt werden" for the
// reason `reason`, the file as it was and nothing made beside it.
void ExpectRefused(TKind kind, const TFileSystem& fs, int reason) {
  const std::string name = fs.Folder() + "/f.txt";
  const std::string content = ReadBytes(name);
  const std::vector<std::string> names = NamesIn(fs.Folder());
  int said = 0;
  EXPECT_TRUE(RaisesExactly<EFCreateError>(
      [&] {
        try {
          Convert(kind, fs);
        } catch (const Exception& e) {
          said = e.SystemError();
          throw;
        }
      },
      FormatName("Datei %s kann nicht erstellt werden", name)));
  EXPECT_EQ(said, reason);
  EXPECT_EQ(ReadBytes(name), content);
  EXPECT_EQ(NamesIn(fs.Folder()), names) << "nothing made beside it";
}

class AFileThatCannotBeReplaced
    : public testing::TestWithParam<std::tuple<const char*, const char*, TKind>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for mounts";
    std::string why;
    if (!fs_.Mount(std::get<0>(GetParam()), why)) GTEST_SKIP() << why;
    Prepare(std::get<2>(GetParam()), fs_);
  }
  void TearDown() override { Shell("chattr -ia \"$0\" 2> /dev/null", fs_.Folder() + "/f.txt"); }
  TFileSystem fs_;
};

TEST_P(AFileThatCannotBeReplaced, IsRefusedAndLeftAsItIs) {
  const std::string flag = std::get<1>(GetParam());
  const std::string name = fs_.Folder() + "/f.txt";
  if (Shell("chattr " + flag + " \"$0\" 2> /dev/null", name) != 0)
    GTEST_SKIP() << "this file system does not take chattr " << flag;
  ExpectRefused(std::get<2>(GetParam()), fs_, EPERM);
}

INSTANTIATE_TEST_SUITE_P(Flags, AFileThatCannotBeReplaced,
                         testing::Combine(testing::Values("ext4", "tmpfs"),
                                          testing::Values("+i", "+a"),
                                          testing::Values(kExchange, kCopyInPlace, kOutput)),
                         [](const auto& info) {
                           const std::string flag = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param)) + "_" +
                                  (flag == "+i" ? "Immutable" : "AppendOnly") + "_" +
                                  kKindNames[std::get<2>(info.param)];
                         });

// A call that reads or gives the file's ACL, attributes or flags fails:
// the conversion fails before anything changes, and leaves nothing.
struct TFault {
  const char* what;
  const char* setup;  // in the folder, on f.txt
  void (*fail)();     // makes the call fail with EIO
  bool copyInPlace;   // a copy in place makes the call too (the file keeps its own)
};

void PrintTo(const TFault& c, std::ostream* os) { *os << c.what; }

const TFault kFaults[] = {
    {"ListingTheAttributes", "setfattr -n user.origin -v here f.txt",
     [] { Posix().flistxattr = [](int, char*, size_t) -> ssize_t { return errno = EIO, -1; }; },
     true},
    {"ReadingAnAttribute", "setfattr -n user.origin -v here f.txt",
     [] {
       Posix().fgetxattr = [](int, const char*, void*, size_t) -> ssize_t {
         return errno = EIO, -1;
       };
     },
     true},
    {"GivingTheAcl", "setfacl -m u:nobody:--- f.txt",
     [] {
       Posix().fsetxattr = [](int, const char*, const void*, size_t, int) {
         return errno = EIO, -1;
       };
     },
     true},
    {"TakingTheFoldersDefaultAclAway", "setfacl -d -m u:nobody:rwx .",
     [] { Posix().fremovexattr = [](int, const char*) { return errno = EIO, -1; }; }, true},
    {"GivingAUsersAttribute", "setfattr -n user.origin -v here f.txt",
     [] {
       Posix().fsetxattr = [](int, const char*, const void*, size_t, int) {
         return errno = EIO, -1;
       };
     },
     false},
    {"GivingTheFlags", "chattr +d f.txt",
     [] {
       Posix().ioctlFlags = [](int fd, unsigned long cmd, int* flags) {
         if (cmd == FS_IOC_SETFLAGS) return errno = EIO, -1;
         return files::RealPosixCalls().ioctlFlags(fd, cmd, flags);
       };
     },
     false},
};

class AFailingCallForWhatItCarries : public testing::TestWithParam<std::tuple<TFault, TKind>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for mounts";
    if (std::get<1>(GetParam()) == kCopyInPlace && !std::get<0>(GetParam()).copyInPlace)
      GTEST_SKIP() << "a copy in place makes no such call";
    std::string why;
    if (!fs_.Mount("ext4", why)) GTEST_SKIP() << why;
    Prepare(std::get<1>(GetParam()), fs_);
  }
  TFileSystem fs_;
};

TEST_P(AFailingCallForWhatItCarries, FailsTheConversionBeforeAnythingChanges) {
  const TFault& c = std::get<0>(GetParam());
  ASSERT_EQ(Shell(std::string("cd \"$0\" && ") + c.setup, fs_.Folder()), 0);
  TSeamGuard<files::PosixCalls> guard(Posix());
  c.fail();
  ExpectRefused(std::get<1>(GetParam()), fs_, EIO);
}

INSTANTIATE_TEST_SUITE_P(Faults, AFailingCallForWhatItCarries,
                         testing::Combine(testing::ValuesIn(kFaults),
                                          testing::Values(kExchange, kCopyInPlace, kOutput)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) + "_" +
                                  kKindNames[std::get<1>(info.param)];
                         });

}  // namespace
