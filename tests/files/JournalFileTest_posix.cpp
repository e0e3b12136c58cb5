// Journals left by real conversions killed during a copy in place, and
// what the next run makes of them: one that another user could have put or
// changed is reported and left alone, unopened, with the file; one of a
// user who may write the file is completed, also by the file's owner, and
// also when the disk comes back under another device number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

const std::string kOld = "one\ntwo\nthree\n";
const std::string kNew = "one\r\ntwo\r\nthree\r\n";

// Kills a conversion of `path`, run as `uid` of the group `gid`, at its
// first write into the file: a copy in place cut short, its journal left.
void KilledDuringTheCopy(uid_t uid, gid_t gid, const std::string& path) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    ::raise(SIGKILL);
    return -1;
  };
  EXPECT_EQ(AsUser(uid, gid,
                   [&] {
                     ConvertFile(path);
                     return std::string("converted");
                   }),
            "killed");
}

struct stat Lstat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

const char kUntrusted[] =
    "Datei %s: dem Journal f.txt.brantel-journal einer unterbrochenen Umwandlung ist nicht zu "
    "trauen";

// What has the journal's name, and what is done to it after the kill (in
// the folder, by root or by the user nobody); whether it may be trusted.
struct TPut {
  const char* what;
  const char* change;
  bool asNobody;
  bool fifo;  // a writer waits on "fifo"
  bool trusted;
  mode_t fileMode;
  uid_t fileOwner;
  const char* acl = nullptr;  // the file's, as setfacl -m takes it
};

const char kJ[] = "f.txt.brantel-journal";

const TPut kPuts[] = {
    {"ForgedByAUserWhoMayOnlyReadTheFile", "cat j.bytes > f.txt.brantel-journal", true, false,
     false, 0644, 0},
    {"WritableByItsGroup", "chmod g+w f.txt.brantel-journal", false, false, false, 0644, 0},
    {"WritableByAll", "chmod o+w f.txt.brantel-journal", false, false, false, 0644, 0},
    {"ALinkToAJournal", "mv f.txt.brantel-journal j && ln -s j f.txt.brantel-journal", false, false,
     false, 0644, 0},
    {"WithASecondName", "ln f.txt.brantel-journal j", false, false, false, 0644, 0},
    {"AFifoAWriterWaitsOn", "rm f.txt.brantel-journal && mkfifo f.txt.brantel-journal", false, true,
     false, 0644, 0},
    {"ALinkToAFifoAWriterWaitsOn",
     "rm f.txt.brantel-journal && mkfifo fifo && ln -s fifo f.txt.brantel-journal", false, true,
     false, 0644, 0},
    {"OfTheFilesOwner", "chown daemon f.txt.brantel-journal", false, false, true, 0644, kDaemon},
    {"OfAMemberOfTheGroupOfAGroupWritableFile", "chown nobody f.txt.brantel-journal", false, false,
     true, 0664, kDaemon},
    {"OfAnyoneWhereTheFileIsWritableByAll", "chown 4321 f.txt.brantel-journal", false, false, true,
     0666, kDaemon},
    // The group may write the file, but its ACL keeps that member out.
    {"OfAGroupMemberWhomTheFilesAclKeepsOut",
     "cat j.bytes > f.txt.brantel-journal && chmod 444 f.txt.brantel-journal", true, false, false,
     0664, kDaemon, "u:nobody:r--"},
    {"OfAUserWhomTheFilesAclLetsWrite", "chown nobody f.txt.brantel-journal", false, false, true,
     0644, kDaemon, "u:nobody:rw-"},
};

void PrintTo(const TPut& c, std::ostream* os) { *os << c.what; }

class UnderTheJournalsName : public TFolderOfAll, public testing::WithParamInterface<TPut> {};

TEST_P(UnderTheJournalsName, IsCompletedOnlyWhenItMayBeTrusted) {
  const TPut& c = GetParam();
  const std::string name = dir_.Path("f.txt"), journal = dir_.Path(kJ);
  WriteBytes(name, kOld);
  ASSERT_EQ(::link(name.c_str(), dir_.Path("g.txt").c_str()), 0);  // copied in place
  ASSERT_EQ(::chown(name.c_str(), c.fileOwner, kNogroup), 0);
  ASSERT_EQ(::chmod(name.c_str(), c.fileMode), 0);
  if (c.acl != nullptr) {
    ASSERT_EQ(Shell(std::string("setfacl -m ") + c.acl + " \"$0\"", name), 0);
  }
  KilledDuringTheCopy(0, 0, name);
  ASSERT_EQ(Lstat(journal).st_mode & 07777, (c.fileMode & 0444) | 0400) << "readable as the file";
  const std::string cut = ReadBytes(name);
  WriteBytes(dir_.Path("j.bytes"), ReadBytes(journal));
  if (c.asNobody) {
    ASSERT_EQ(::unlink(journal.c_str()), 0);
  }
  const std::string as =
      c.asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c" : "sh -c";
  ASSERT_EQ(Shell(as + " 'cd \"$0\" && " + c.change + "' \"$0\"", dir_.Path()), 0);
  // A writer that opens the FIFO waits for a reader.
  const pid_t writer = c.fifo ? StartShell("echo let-through > \"$0\"", journal) : -1;
  if (c.fifo) {
    ASSERT_TRUE(WaitFor([&] {
      return ReadBytes("/proc/" + std::to_string(writer) + "/wchan") == "wait_for_partner";
    })) << "the writer does not wait on the FIFO";
  }
  const struct stat before = Lstat(journal);
  // The same file found by a walk of its folder (-r), where the journal's
  // name is looked for in the folder first.
  const files::TFolder folder(dir_.Path());
  const files::TPlace walked(folder, "f.txt");
  if (c.trusted) {
    EXPECT_TRUE(FileNeedsConversion(walked));
    EXPECT_TRUE(RaisesExactly<ECompletedConversion>(
        [&] { ConvertChangedFile(walked, false); },
        FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen",
                   walked.Shown())));
    EXPECT_EQ(ReadBytes(dir_.Path("g.txt")), kNew);
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);
    return;
  }
  EXPECT_TRUE(
      RaisesExactly<EJournalError>([&] { ConvertFile(name); }, FormatName(kUntrusted, name)));
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { FileNeedsConversion(name); },
                                           FormatName(kUntrusted, name)));
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { ConvertChangedFile(walked, false); },
                                           FormatName(kUntrusted, walked.Shown())));
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { FileNeedsConversion(walked); },
                                           FormatName(kUntrusted, walked.Shown())));
  EXPECT_TRUE(ReadBytes(name) == cut) << "the file is not touched";
  const struct stat after = Lstat(journal);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (c.fifo) {
    int status = 0;
    EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened";
    const int release = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK);  // never waits itself
    EXPECT_TRUE(Ended(writer, status));
    ::close(release);
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, UnderTheJournalsName, testing::ValuesIn(kPuts),
                         [](const auto& info) { return std::string(info.param.what); });

// A look at a file in a listed folder (a check of a walk) finds the
// journal beside it by the listing, and judges it as every look does.
using AListedJournal = TFolderOfAll;

TEST_F(AListedJournal, IsJudgedAsAnyJournal) {
  const std::string name = dir_.Path("f.txt"), second = dir_.Path("g.txt");
  WriteBytes(name, kOld);
  ASSERT_EQ(::link(name.c_str(), second.c_str()), 0);  // copied in place
  KilledDuringTheCopy(0, 0, name);
  ASSERT_EQ(::unlink(second.c_str()), 0);  // the file of one name, its journal beside it
  const files::TFolder folder(dir_.Path());
  folder.List();
  const files::TPlace place(folder, "f.txt");
  EXPECT_TRUE(FileNeedsConversion(place));
  ASSERT_EQ(::chmod(dir_.Path(kJ).c_str(), 0646), 0);
  EXPECT_TRUE(RaisesExactly<EJournalError>([&] { FileNeedsConversion(place); },
                                           FormatName(kUntrusted, place.Shown())));
  ASSERT_EQ(::chmod(dir_.Path(kJ).c_str(), 0644), 0);
  EXPECT_TRUE(RaisesExactly<ECompletedConversion>(
      [&] { ConvertChangedFile(place, false); },
      FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen", place.Shown())));
  EXPECT_EQ(ReadBytes(name), kNew);
  const files::TFolder after(dir_.Path());
  after.List();
  EXPECT_FALSE(FileNeedsConversion(files::TPlace(after, "f.txt")));
}

// A member of the file's group converts another user's group-writable
// file (a copy in place) and is killed; the file's owner completes it.
using AJournalOfAnotherUser = TFolderOfAll;

TEST_F(AJournalOfAnotherUser, IsCompletedByTheFilesOwner) {
  const std::string name = dir_.Path("f.txt");
  WriteBytes(name, kOld);
  ASSERT_EQ(::chown(name.c_str(), kDaemon, kNogroup), 0);
  ASSERT_EQ(::chmod(name.c_str(), 0664), 0);
  KilledDuringTheCopy(kNobody, kNogroup, name);
  ASSERT_EQ(Lstat(dir_.Path(kJ)).st_uid, kNobody);
  EXPECT_EQ(AsUser(kDaemon, kDaemon,
                   [&] {
                     ConvertFile(name);
                     return std::string("converted");
                   }),
            "ECompletedConversion: " +
                FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen", name));
  EXPECT_EQ(ReadBytes(name), kNew);
  EXPECT_EQ(Lstat(name).st_uid, kDaemon);
  EXPECT_EQ(Lstat(name).st_gid, kNogroup);
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"f.txt"});
}

// The standard output of a command, its last line break taken off.
std::string Output(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// An image of a file system (sparse: the least size its mkfs takes) on a
// loop device, attached again under another number after a kill: the
// journal still completes its file.
struct TDisk {
  const char* type;
  const char* size;
};

void PrintTo(const TDisk& c, std::ostream* os) { *os << c.type; }

const TDisk kDisks[] = {{"ext4", "16M"}, {"xfs", "300M"}, {"btrfs", "128M"}};

class ADiskThatComesBack : public testing::TestWithParam<TDisk> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for loop devices";
    mnt_ = dir_.Path("mnt");
    ASSERT_EQ(::mkdir(mnt_.c_str(), 0755), 0);
    image_ = dir_.Path("disk.img");
    const std::string type = GetParam().type;
    if (Shell(std::string("truncate -s ") + GetParam().size + " \"$0\" && mkfs." + type +
                  " -q \"$0\" > /dev/null && truncate -s 1M \"$0.spare\"",
              image_) != 0)
      GTEST_SKIP() << "no mkfs." << type << " here";
    Attach(image_);
    if (devices_.back().empty() ||
        ::mount(devices_.back().c_str(), mnt_.c_str(), type.c_str(), 0, nullptr) != 0)
      GTEST_SKIP() << "no loop device to mount " << type << " here";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount(mnt_.c_str());
    for (const std::string& hold : holds_) ::umount(hold.c_str());
    for (const std::string& device : devices_)
      if (!device.empty()) Shell("losetup -d \"$0\"", device);
  }
  void Attach(const std::string& image) {
    devices_.push_back(Output("losetup -f --show '" + image + "'"));
  }

  TTempDir dir_;
  std::string mnt_, image_;
  std::vector<std::string> holds_;  // tmpfs mounts, each holding an anonymous device number
  std::vector<std::string> devices_;
  bool mounted_ = false;
};

TEST_P(ADiskThatComesBack, UnderAnotherDeviceNumberItsJournalCompletesTheFile) {
  const std::string name = mnt_ + "/f.txt";
  WriteBytes(name, kOld);
  ASSERT_EQ(::link(name.c_str(), (mnt_ + "/g.txt").c_str()), 0);
  KilledDuringTheCopy(0, 0, name);
  const dev_t before = Lstat(name).st_dev;
  // Each round, something else first takes the lowest numbers that are
  // free: a loop device's, and an anonymous one (btrfs shows that as
  // st_dev). The disk had one of them, unless another process took it
  // meanwhile and gave it back before the disk came back: then the round
  // is made again, with one more of each held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int round = 0;; round++) {
    ASSERT_EQ(::umount(mnt_.c_str()), 0);
    mounted_ = false;
    ASSERT_EQ(Shell("losetup -d \"$0\"", devices_.back()), 0);
    devices_.back() = Output("losetup -f --show '" + image_ + ".spare'");
    const std::string hold = dir_.Path("hold" + std::to_string(round));
    ASSERT_EQ(::mkdir(hold.c_str(), 0755), 0);
    ASSERT_EQ(::mount("tmpfs", hold.c_str(), "tmpfs", 0, "size=64k"), 0);
    holds_.push_back(hold);
    Attach(image_);
    ASSERT_EQ(::mount(devices_.back().c_str(), mnt_.c_str(), GetParam().type, 0, nullptr), 0);
    mounted_ = true;
    if (Lstat(name).st_dev != before) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "the disk came back under the same number every time";
  }
  EXPECT_TRUE(RaisesExactly<ECompletedConversion>(
      [&] { ConvertFile(name); },
      FormatName("Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen", name)));
  EXPECT_EQ(ReadBytes(mnt_ + "/g.txt"), kNew);
  EXPECT_NE(::access((mnt_ + "/" + kJ).c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(FileSystem, ADiskThatComesBack, testing::ValuesIn(kDisks),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
