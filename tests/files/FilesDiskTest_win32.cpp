// The Windows file layer on real disks: a full one (a 64 KiB tmpfs that
// ctest mounts, reached through Wine's drive Z:), and a file of more than
// 4 GiB.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/FilesFixture_win32.h"

namespace {

// "a" LF lines, n bytes in all.
std::string Lines(std::size_t n) {
  std::string text;
  while (text.size() < n) text += "a\n";
  return text;
}

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("BRANTEL_FULL_DISK");
    if (dir == nullptr) GTEST_SKIP() << "BRANTEL_FULL_DISK names no disk: ctest mounts it";
    const std::string root = WindowsPath(dir);
    ULARGE_INTEGER total = {};
    if (!GetDiskFreeSpaceExA(root.c_str(), nullptr, &total, nullptr) || total.QuadPart > (1u << 20))
      GTEST_SKIP() << root << " is no small tmpfs (mounting one needs root): full disk untested";
    folder_ = root + "\\" + testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }

  void TearDown() override {
    if (folder_.empty()) return;
    for (const std::string& name : Names()) DeleteFileA(Path(name).c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  std::string Path(const std::string& name) const { return folder_ + "\\" + name; }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA(Path("*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::uint64_t Free() const {
    ULARGE_INTEGER available = {};
    EXPECT_TRUE(GetDiskFreeSpaceExA(folder_.c_str(), &available, nullptr, nullptr));
    return available.QuadPart;
  }

  std::string folder_;
};

TEST_F(FullDisk, NoRoomForTheFirstWrite) {
  const std::string name = Path("file.txt");
  const std::string old = Lines(32 << 10);  // 48 KiB to come, 32 KiB free
  WriteBytes(name, old);
  const std::uint64_t free = Free();
  EXPECT_TRUE(Raises(kWriteError, name, [&] { ConvertFile(name); }));
  EXPECT_EQ(ReadBytes(name), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"file.txt"});
  EXPECT_EQ(Free(), free);
}

TEST_F(FullDisk, NoRoomForALaterWrite) {
  const std::string name = Path("file.txt");
  const std::string old = Lines(8 << 10);
  WriteBytes(name, old);
  const std::uint64_t free = Free();
  int writes = 0;
  {
    files::TSourceFile source(name);
    files::TReplacement replacement(source);
    const std::string block(4 << 10, 'b');
    EXPECT_TRUE(Raises(kWriteError, name, [&] {
      for (;; ++writes) replacement.Write(block.data(), block.size());
    }));
  }
  EXPECT_GT(writes, 5);
  EXPECT_EQ(ReadBytes(name), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"file.txt"});
  EXPECT_EQ(Free(), free);
}

// Room for the temporary file (36 KiB beside the 24 KiB file), none for
// the file to grow in place by 12 KiB.
TEST_F(FullDisk, NoRoomToGrowAFileWithTwoLinks) {
  const std::string first = Path("first.txt");
  const std::string second = Path("second.txt");
  const std::string old = Lines(24 << 10);
  WriteBytes(first, old);
  ASSERT_TRUE(CreateHardLinkA(second.c_str(), first.c_str(), nullptr));
  const std::uint64_t free = Free();
  EXPECT_TRUE(Raises(kWriteError, second, [&] { ConvertFile(second); }));
  EXPECT_EQ(ReadBytes(first), old);
  EXPECT_EQ(ReadBytes(second), old);
  EXPECT_EQ(Names(), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(Free(), free);
}

// A file of more than 4 GiB, each way in: every line changes (ConvertFile),
// or the first change lies past 4 GiB (ConvertChangedFile, crlf's way), so
// that the part before it, 4 GiB of lines that stay, is read a second time
// and copied. In the 32-bit build no size or offset may wrap at 4 GiB.
// Slow (it writes some 16 GiB and reads as much): run by the ctest test
// files_test_huge, labelled "slow".
TEST(Win32Huge, DISABLED_AFileOfMoreThan4GiBConverts) {
  for (const bool lateChange : {false, true}) {
    SCOPED_TRACE(lateChange ? "the first change past 4 GiB" : "every line changes");
    TTempDir dir;
    const std::string name = dir.Path("huge.txt");
    const std::uint64_t lines = ((std::uint64_t{1} << 32) + (1 << 20)) / 16;
    const std::size_t perBlock = 1 << 16;  // lines per block
    const char* const line = lateChange ? "0123456789abcd\r\n" : "0123456789abcde\n";
    const char* const converted = lateChange ? "0123456789abcd\r\n" : "0123456789abcde\r\n";
    const std::string tail = lateChange ? "x\n" : "";
    std::string in, out;
    for (std::size_t i = 0; i < perBlock; ++i) {
      in += line;
      out += converted;
    }
    {
      const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD put = 0;
      for (std::uint64_t i = 0; i < lines; i += perBlock)
        ASSERT_TRUE(WriteFile(h, in.data(), static_cast<DWORD>(in.size()), &put, nullptr));
      ASSERT_TRUE(WriteFile(h, tail.data(), static_cast<DWORD>(tail.size()), &put, nullptr));
      CloseHandle(h);
    }
    {
      files::TSourceFile source(name);
      ASSERT_EQ(source.Size(), lines * 16 + tail.size());
    }
    if (lateChange)
      EXPECT_EQ(ConvertChangedFile(files::TPlace(name), false), TConverted::kConverted);
    else
      ConvertFile(name);
    const std::uint64_t body = lines * out.size() / perBlock;
    const std::string end = lateChange ? "x\r\n" : "";
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(static_cast<std::uint64_t>(size.QuadPart), body + end.size());
    // The lines in blocks of perBlock, then what follows them.
    std::string block(out.size(), '\0');
    for (std::uint64_t at = 0; at < body; at += block.size()) {
      DWORD got = 0;
      if (!ReadFile(h, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) ||
          got != block.size() || block != out) {
        ADD_FAILURE() << "wrong bytes in the block at " << at;
        break;
      }
    }
    DWORD got = 0;
    char rest[8] = {};
    ReadFile(h, rest, sizeof rest, &got, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(rest, got), end);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"huge.txt"});
  }
}

}  // namespace
