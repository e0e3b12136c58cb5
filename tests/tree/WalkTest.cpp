// The walk of -r through a real tree: what it chooses, what it skips and
// why, and a folder or file swapped for a link while it walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "files/Console.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"
#include "tree/Walk.h"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/PosixCalls.h"
#include "support/SeamGuard.h"
#endif

namespace {

namespace fs = std::filesystem;

// What the walk found, one line each, names below the walked folder with
// '/' between folders: "NAME", "NAME (REASON)", or "failed MESSAGE".
class TRecord : public TWalkSink {
 public:
  // top_ is the walked folder's full path. Below strips it from every name and message, so each
  // line reads relative to that folder.
  explicit TRecord(std::string top) : top_(std::move(top)) {}
  // Records the name before anything else, then converts only when convert is set. An
  // ENulByteError is swallowed, so a file with a NUL byte is listed but not counted as a failure.
  // Any other Exception goes through Failed and adds a "failed" line of its own.
  void File(const files::TPlace& file, std::shared_ptr<const files::TFolder>) override {
    lines.push_back(Below(file.Shown()));
    if (!convert) return;
    try {
      ConvertChangedFile(file, false);
    } catch (const ENulByteError&) {
    } catch (const Exception& e) {
      Failed(e);
    }
  }
  // For example ".git (version control)": the name relative to the top, then the walk's reason in
  // brackets.
  void Skipped(const std::string& name, const std::string& reason) override {
    lines.push_back(Below(name) + " (" + reason + ")");
  }
  // errors grows in step with the "failed" lines, so a test can match each message to its system
  // error code.
  void Failed(const Exception& e) override {
    lines.push_back("failed " + Below(e.Message()));
    errors.push_back(e.SystemError());
  }

  // Lines are kept in the order the walk reports them, and the tests compare the whole vector, so
  // order counts as much as content.
  std::vector<std::string> lines;
  std::vector<int> errors;
  // Off by default, so a walk only lists files. Only the swap tests turn it on, to see which files
  // were really written.
  bool convert = false;

 private:
  // Removes every occurrence of top_ together with the one character after it (the separator),
  // then turns backslashes into '/'. For example, with top_ "/tmp/t/top", "/tmp/t/top/sub/c.txt"
  // becomes "sub/c.txt".
  std::string Below(std::string text) const {
    // The search starts again from the front after each removal, so every occurrence is removed,
    // including one inside a message.
    for (std::size_t at; (at = text.find(top_)) != std::string::npos;)
      text.replace(at, top_.size() + 1, "");
    for (char& c : text)
      if (c == '\\') c = '/';
    return text;
  }
  std::string top_;
};

// Each test gets a fresh tree: a top folder with three version-control folders, a nested sub/deep,
// build, a journal file, and a folder "outside" that the links point to.
class Walk : public testing::Test {
 protected:
  void SetUp() override {
    top_ = dir_.Path("top");
    for (const char* folder :
         {"top/.git", "top/.hg", "top/.svn", "top/sub/deep", "top/build", "outside"})
      fs::create_directories(dir_.dir() / folder);
    // Every file holds "line\n". A converted file therefore reads "line\r\n", which is how the
    // tests tell which files were written.
    for (const char* file :
         {"top/a.txt", "top/b.TXT", "top/bin.dat", "top/.gitattributes", "top/.git/config",
          "top/.hg/x", "top/.svn/x", "top/sub/c.txt", "top/sub/deep/d.ini", "top/build/e.txt",
          "top/x.txt.brantel-journal", "outside/o.txt"})
      WriteBytes(dir_.Path(file), "line\n");
    // Making a link can fail where links are not allowed. The error code keeps that failure quiet.
    // link.txt is tried only when linkdir worked, so links_ is true only when both links exist.
    std::error_code ec;
    fs::create_directory_symlink("../outside", dir_.dir() / "top/linkdir", ec);
    if (!ec) fs::create_symlink("../outside/o.txt", dir_.dir() / "top/link.txt", ec);
    links_ = !ec;
  }

  // A new record per call keeps the cases of a loop apart. The record's errors are copied out so
  // the test can check them after the record is gone.
  std::vector<std::string> Run(TWalkPatterns o, bool convert = false) {
    TRecord record(top_);
    record.convert = convert;
    TWalk(o, record).Walk(top_);
    errors_ = record.errors;
    return record.lines;
  }

  // The lines of a walk of the whole tree, less those naming links where
  // links cannot be made here.
  std::vector<std::string> Expected(std::vector<std::string> lines) const {
    // Drops every line that starts with "link" when links_ is false, because those entries do not
    // exist in that tree.
    std::vector<std::string> kept;
    for (const std::string& line : lines)
      if (links_ || line.compare(0, 4, "link") != 0) kept.push_back(line);
    return kept;
  }

  TTempDir dir_;
  std::string top_;
  bool links_ = false;
  std::vector<int> errors_;
};

TEST_F(Walk, ChoosesFilesAndSaysWhatItSkips) {
  struct TCase {
    std::vector<std::string> include, exclude;
    std::vector<std::string> lines;
  };
  // On Windows "*.txt" matches b.TXT too.
  const std::string bTxt = kWindowsConventions ? "b.TXT" : "b.TXT (not included)";
  // Each case gives the include and exclude patterns and the whole walk's lines in the walk's own
  // order. Version-control folders, links and the journal are reported in every case, whatever the
  // patterns say.
  const TCase cases[] = {
      {{},
       {},
       {".git (version control)", ".gitattributes", ".hg (version control)",
        ".svn (version control)", "a.txt", "b.TXT", "bin.dat", "build/e.txt",
        "link.txt (symbolic link)", "linkdir (symbolic link)", "sub/c.txt", "sub/deep/d.ini",
        "x.txt.brantel-journal (journal of an interrupted conversion)"}},
      // A name pattern; folders are entered whatever it says.
      {{"*.txt"},
       {},
       {".git (version control)", ".gitattributes (not included)", ".hg (version control)",
        ".svn (version control)", "a.txt", bTxt, "bin.dat (not included)", "build/e.txt",
        "link.txt (symbolic link)", "linkdir (symbolic link)", "sub/c.txt",
        "sub/deep/d.ini (not included)",
        "x.txt.brantel-journal (journal of an interrupted conversion)"}},
      // Excluded folders are not entered; a path pattern against the path.
      {{"*.txt", "*.ini"},
       {"build", "sub/*.txt", "link*"},
       {".git (version control)", ".gitattributes (not included)", ".hg (version control)",
        ".svn (version control)", "a.txt", bTxt, "bin.dat (not included)", "build (excluded)",
        "link.txt (symbolic link)", "linkdir (symbolic link)", "sub/c.txt (excluded)",
        "sub/deep/d.ini", "x.txt.brantel-journal (journal of an interrupted conversion)"}},
      {{"sub/*"},
       {"deep"},
       {".git (version control)", ".gitattributes (not included)", ".hg (version control)",
        ".svn (version control)", "a.txt (not included)", "b.TXT (not included)",
        "bin.dat (not included)", "build/e.txt (not included)", "link.txt (symbolic link)",
        "linkdir (symbolic link)", "sub/c.txt", "sub/deep (excluded)",
        "x.txt.brantel-journal (journal of an interrupted conversion)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.include) + testing::PrintToString(c.exclude));
    TWalkPatterns o;
    o.include = c.include;
    o.exclude = c.exclude;
    EXPECT_EQ(Run(o), Expected(c.lines));
  }
  // The file outside the top is still as written, so nothing reached it through either link.
  EXPECT_EQ(ReadBytes(dir_.Path("outside/o.txt")), "line\n");
}

// The record's top is the temporary folder itself, so the failure message names just "missing".
TEST_F(Walk, AFolderThatCannotBeOpenedFailsAndTheWalkGoesOn) {
  TWalkPatterns o;
  TRecord record(dir_.dir().string());
  TWalk(o, record).Walk(dir_.Path("missing"));
  // The failure becomes exactly one line and no exception, and the system error stays nonzero.
  ASSERT_EQ(record.lines.size(), 1u);
  EXPECT_EQ(record.lines[0], SystemText(u8"failed Datei missing kann nicht geöffnet werden"));
  EXPECT_NE(record.errors[0], 0);
}

#ifndef _WIN32
using files::Posix;

// The seams pass on to these real calls after doing their swap.
const files::PosixCalls& Real() { return files::RealPosixCalls(); }

// Read by SwappingOpenat. gSwapName is cleared after the first swap, so the swap happens only
// once.
std::string gSwapFolder;  // the folder that holds the name swapped
const char* gSwapName = nullptr;

// Before the walk opens `gSwapName`, it is moved away and a link to the
// folder "outside" takes its place, as another process could do.
int SwappingOpenat(int dir, const char* name, int flags, mode_t mode) {
  // Only an openat of exactly gSwapName swaps. The original is renamed to NAME.moved and a link is
  // put under the same name.
  if (gSwapName != nullptr && std::string(name) == gSwapName) {
    const std::string path = gSwapFolder + "/" + name;
    EXPECT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
    // "sub" is replaced by a link to the folder, and any other name by a link to outside/o.txt.
    const std::string target = std::string(gSwapName) == "sub" ? "../outside" : "../outside/o.txt";
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    gSwapName = nullptr;
  }
  // After a swap this same open meets the link. That is the moment the walk must refuse it.
  return Real().openat(dir, name, flags, mode);
}

// Either ENOTDIR or ELOOP counts as a refusal. The other checks show that nothing under the link
// was listed or changed, and that a.txt was still converted.
TEST_F(Walk, AFolderSwappedForALinkMeanwhileIsNotFollowed) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().openat = SwappingOpenat;
  gSwapFolder = top_;
  gSwapName = "sub";
  TWalkPatterns o;
  o.include = {"*.txt"};
  const std::vector<std::string> lines = Run(o, true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       SystemText(u8"failed Datei sub kann nicht geöffnet werden")),
            1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0] == ENOTDIR || errors_[0] == ELOOP) << errors_[0];
  for (const std::string& line : lines) EXPECT_EQ(line.find("o.txt"), std::string::npos) << line;
  EXPECT_EQ(ReadBytes(dir_.Path("outside/o.txt")), "line\n");
  EXPECT_EQ(ReadBytes(dir_.Path("top/a.txt")), "line\r\n") << "the rest is walked";
}

TEST_F(Walk, AFileSwappedForALinkMeanwhileIsLeftAlone) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().openat = SwappingOpenat;
  gSwapFolder = top_;
  gSwapName = "a.txt";
  TWalkPatterns o;
  o.include = {"*.txt"};
  const std::vector<std::string> lines = Run(o, true);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       SystemText(u8"failed Datei a.txt kann nicht geöffnet werden")),
            1);
  EXPECT_EQ(errors_, std::vector<int>{ELOOP});
  EXPECT_EQ(ReadBytes(dir_.Path("outside/o.txt")), "line\n");
  EXPECT_EQ(ReadBytes(dir_.Path("top/a.txt.moved")), "line\n");
  EXPECT_EQ(ReadBytes(dir_.Path("top/sub/c.txt")), "line\r\n") << "the rest is walked";
}

// Every entry comes back with DT_UNKNOWN, so the walk must learn each kind another way. It must
// still enter sub, see linkdir as a link, and see the fifo as no regular file.
TEST_F(Walk, AFolderTheFileSystemGivesNoKindsForIsWalkedAllTheSame) {
  TSeamGuard<files::PosixCalls> guard(Posix());
  Posix().readdir = [](DIR* d) {
    struct dirent* e = Real().readdir(d);
    if (e != nullptr) e->d_type = DT_UNKNOWN;
    return e;
  };
  // The pattern "fifo" includes the fifo, so its line gives the reason "no regular file" instead
  // of "not included".
  ASSERT_EQ(::mkfifo(dir_.Path("top/fifo").c_str(), 0644), 0);
  TWalkPatterns o;
  o.include = {"*.txt", "fifo"};
  const std::vector<std::string> lines = Run(o);
  // Only these lines must be present; the rest of the list is not compared.
  for (const char* line :
       {"a.txt", "sub/c.txt", "linkdir (symbolic link)", "fifo (no regular file)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}
#endif

}  // namespace
