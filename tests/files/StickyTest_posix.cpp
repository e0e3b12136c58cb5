// Names in a sticky folder that every user may write, as /tmp: another
// user's link there is followed only where the kernel follows it
// (fs.protected_symlinks), and another user's file there is not written
// where the kernel would refuse an open with O_CREAT (fs.protected_regular).
// The links and files are made by another user; root converts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/PosixRace.h"
#include "support/TestFiles.h"

namespace {

// in.txt's content is written out through the link, so finding kOtherNew in root's file shows the
// output went to that file.
const std::string kOld = "one\ntwo\n";
const std::string kNew = "one\r\ntwo\r\n";
const std::string kOther = "three\n", kOtherNew = "three\r\n";
// Prefixed to a shell command, it runs that command as another user with no groups; without it the
// command runs as root, the running user.
const std::string kAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// The names come in directory order, so callers compare them only where one name is expected.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

// Sets a file system sysctl for the test and gives the old value back.
class TSysctl {
 public:
  // The old value is read before the new one is written and written back by the destructor. Holds
  // expects the read-back value to end in a newline.
  TSysctl(const std::string& name, const std::string& value) : path_("/proc/sys/fs/" + name) {
    old_ = ReadBytes(path_);
    WriteBytes(path_, value);
  }
  ~TSysctl() { WriteBytes(path_, old_); }
  bool Holds(const std::string& value) const { return ReadBytes(path_) == value + "\n"; }

 private:
  std::string path_, old_;
};

// The system's reason of what `call` raised, of class E; -1 for anything
// else or nothing.
template <typename E, typename F>
int Reason(F&& call) {
  // Any other exception gives -1, the same as no exception, so -1 means only that no E was raised.
  try {
    call();
  } catch (const E& e) {
    return e.SystemError();
  } catch (...) {
  }
  return -1;
}

class TStickyFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to play other users and set sysctls";
    ASSERT_EQ(::mkdir(sticky_.c_str(), 01777), 0);
    // mkdir's mode passes through the umask, so chmod sets the sticky bit and write for all users
    // exactly.
    ASSERT_EQ(::chmod(sticky_.c_str(), 01777), 0);
    // The root's file lies outside the sticky folder, in a folder the other user cannot write.
    ASSERT_EQ(::mkdir(dir_.Path("root").c_str(), 0755), 0);
    WriteBytes(file_, kOld);
    WriteBytes(source_, kOther);
  }
  // dir_ must stay declared first, since the path members after it are built from it in
  // declaration order.
  TTempDir dir_;
  const std::string sticky_ = dir_.Path("tmp"), file_ = dir_.Path("root/f.txt"),
                    source_ = dir_.Path("in.txt");
};

struct TLink {
  const char* what;
  bool byAnotherUser;
  const char* protectedSymlinks;
  bool followed;
};

void PrintTo(const TLink& c, std::ostream* os) { *os << c.what; }

const TLink kLinks[] = {
    {"AnotherUsersWhereTheKernelProtectsLinks", true, "1", false},
    {"AnotherUsersWhereTheKernelFollowsAnyLink", true, "0", true},
    {"TheRunningUsersOwn", false, "1", true},
};

class ALinkInAStickyFolder : public TStickyFolder, public testing::WithParamInterface<TLink> {};

// Two links lead to the root's file: x is converted in place, and out is the output of a
// conversion of in.txt.
TEST_P(ALinkInAStickyFolder, LeadsToTheRootsFileOnlyWhereTheKernelFollowsIt) {
  const TLink& c = GetParam();
  const TSysctl sysctl("protected_symlinks", c.protectedSymlinks);
  ASSERT_TRUE(sysctl.Holds(c.protectedSymlinks));
  const std::string link = sticky_ + "/x", out = sticky_ + "/out";
  for (const std::string& name : {link, out})
    ASSERT_EQ(Shell((c.byAnotherUser ? kAs : "") + "ln -s \"$0\" " + name, file_), 0);
  ASSERT_EQ(Shell("cat \"$0\" > /dev/null 2>&1", link) == 0, c.followed) << "as cat finds it";

  // crlf /tmp/x
  EXPECT_EQ(Reason<EFOpenError>([&] { ConvertFile(link); }), c.followed ? -1 : EACCES);
  // A followed link converts the root's file in place; a refused one leaves it at kOld.
  EXPECT_EQ(ReadBytes(file_), c.followed ? kNew : kOld);
  // crlf -o /tmp/out in.txt
  bool completed = false;
  EXPECT_EQ(Reason<EFCreateError>([&] { ConvertFileTo(source_, out, false, completed); }),
            c.followed ? -1 : EACCES);
  EXPECT_EQ(ReadBytes(file_), c.followed ? kOtherNew : kOld);
  // A refused conversion must not replace the link with a regular file.
  if (!c.followed) {
    struct stat st = {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays as it was";
  }
  // Only f.txt is left in the root's folder, so no temporary file stays beside the target.
  EXPECT_EQ(NamesIn(dir_.Path("root")), std::vector<std::string>{"f.txt"});
}

INSTANTIATE_TEST_SUITE_P(Sticky, ALinkInAStickyFolder, testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.what); });

struct TFileThere {
  const char* what;
  bool byAnotherUser;
  const char* protectedRegular;
  bool replaced;
};

void PrintTo(const TFileThere& c, std::ostream* os) { *os << c.what; }

const TFileThere kFiles[] = {
    {"AnotherUsersWhereTheKernelProtectsFiles", true, "1", false},
    {"AnotherUsersWhereTheKernelWritesAnyFile", true, "0", true},
    {"TheRunningUsersOwn", false, "1", true},
};

class AnOutputFileInAStickyFolder : public TStickyFolder,
                                    public testing::WithParamInterface<TFileThere> {};

TEST_P(AnOutputFileInAStickyFolder, IsReplacedOnlyWhereTheKernelWouldWriteIt) {
  const TFileThere& c = GetParam();
  const TSysctl sysctl("protected_regular", c.protectedRegular);
  const std::string out = sticky_ + "/out";
  // The owner of out decides whether protected_regular applies: another user in the first two
  // cases, root in the third.
  ASSERT_EQ(Shell((c.byAnotherUser ? kAs : "") + "sh -c 'echo theirs > \"$0\"' \"$0\"", out), 0);
  // What a shell's >> does with it, as root.
  ASSERT_EQ(Shell(": 2> /dev/null >> \"$0\"", out) == 0, c.replaced) << "as the shell";
  bool completed = false;
  // The value of completed is not checked here; only whether EFCreateError was raised and with
  // which errno.
  const int created = Reason<EFCreateError>([&] { ConvertFileTo(source_, out, false, completed); });
  if (c.replaced) {
    EXPECT_EQ(created, -1);
    EXPECT_EQ(ReadBytes(out), kOtherNew);
  } else {
    EXPECT_EQ(created, EACCES);
    EXPECT_EQ(ReadBytes(out), "theirs\n") << "their file keeps what it had";
  }
  // The sticky folder still holds only out, whether the conversion replaced it or was refused.
  EXPECT_EQ(NamesIn(sticky_), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(Sticky, AnOutputFileInAStickyFolder, testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
