// The Windows file layer against real things: missing files, refused
// attributes, a second process holding the file, hard links, a real full
// disk and a file of more than 4 GiB.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "Convert.h"
#include "Files.h"
#include "Win32Fixture.h"

namespace {

TEST_F(Win32Files, ConvertsAndKeepsTheAttributes) {
  const std::string name = Make("file.txt", "a\nb\rc", FILE_ATTRIBUTE_ARCHIVE);
  const DWORD attributes = GetFileAttributesA(name.c_str());
  ConvertFile(name);
  ExpectAsItWas(name, "a\r\nb\r\nc\r\n", attributes, {"file.txt"});
}

struct Missing {
  const char* what;
  std::string (*name)(const TTempDir& dir);
};

const Missing kMissing[] = {
    {"file", [](const TTempDir& d) { return d.Path("missing.txt"); }},
    {"folder", [](const TTempDir& d) { return d.Path("nofolder") + "\\missing.txt"; }},
    {"a folder, not a file", [](const TTempDir& d) { return d.Path(""); }},
    {"a device", [](const TTempDir&) { return std::string("NUL"); }},
};

class NoFile : public Win32Files, public testing::WithParamInterface<Missing> {};

TEST_P(NoFile, IsAnOpenErrorAndNothingIsCreated) {
  const std::string name = GetParam().name(dir_);
  EXPECT_TRUE(Raises(kOpenError, name, [&] { ConvertFile(name); }));
  EXPECT_TRUE(dir_.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, NoFile, testing::ValuesIn(kMissing),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Wine run as root would overwrite these; Windows refuses them.
class RefusedAttribute : public Win32Files, public testing::WithParamInterface<DWORD> {};

TEST_P(RefusedAttribute, IsACreateErrorAndTheFileStaysAsItWas) {
  const std::string name = Make("file.txt", "a\nb\n", GetParam());
  const DWORD attributes = GetFileAttributesA(name.c_str());
  ASSERT_EQ(attributes & GetParam(), GetParam());
  EXPECT_TRUE(Raises(kCreateError, name, [&] { ConvertFile(name); }));
  ExpectAsItWas(name, "a\nb\n", attributes, {"file.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedAttribute,
                         testing::Values(FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                         FILE_ATTRIBUTE_SYSTEM,
                                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

struct Holding {
  const char* access;
  const char* share;
  TRaised raised;
};

// Held for writing, or without read sharing: the file cannot be read.
// Held for reading: it is read, and then cannot be replaced.
const Holding kHoldings[] = {
    {"w", "rw", kOpenError},  {"rw", "rwd", kOpenError},  {"r", "-", kOpenError},
    {"r", "r", kCreateError}, {"r", "rwd", kCreateError},
};

class HeldBySecondProcess : public Win32Files, public testing::WithParamInterface<Holding> {};

TEST_P(HeldBySecondProcess, IsRefusedAndTheFileStaysAsItWas) {
  const std::string name = Make("file.txt", "x\ny");
  const DWORD attributes = GetFileAttributesA(name.c_str());
  {
    THolder holder(name, GetParam().access, GetParam().share);
    ASSERT_TRUE(holder.Ready()) << holder.Said();
    EXPECT_TRUE(Raises(GetParam().raised, name, [&] { ConvertFile(name); }));
  }
  ExpectAsItWas(name, "x\ny", attributes, {"file.txt"});
  ConvertFile(name);  // once it has gone, the file converts
  EXPECT_EQ(ReadBytes(name), "x\r\ny\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, HeldBySecondProcess, testing::ValuesIn(kHoldings),
                         [](const auto& info) {
                           return std::string("Access_") + info.param.access + "_Share_" +
                                  (info.param.share[0] == '-' ? "none" : info.param.share);
                         });

BY_HANDLE_FILE_INFORMATION Info(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info = {};
  const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(GetFileInformationByHandle(h, &info));
  CloseHandle(h);
  return info;
}

TEST_F(Win32Files, EveryHardLinkSeesTheNewContent) {
  const std::string first = Make("first.txt", "p\nq\n");
  const std::string second = dir_.Path("second.txt");
  ASSERT_TRUE(CreateHardLinkA(second.c_str(), first.c_str(), nullptr));
  const BY_HANDLE_FILE_INFORMATION before = Info(first);
  ConvertFile(second);
  EXPECT_EQ(ReadBytes(first), "p\r\nq\r\n");
  EXPECT_EQ(ReadBytes(second), "p\r\nq\r\n");
  const BY_HANDLE_FILE_INFORMATION after = Info(first);
  EXPECT_EQ(after.nNumberOfLinks, 2u);
  EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
  EXPECT_EQ(after.nFileIndexHigh, before.nFileIndexHigh);
  ExpectAsItWas(first, "p\r\nq\r\n", before.dwFileAttributes, {"first.txt", "second.txt"});
}

// Someone sets the file's time while it is being converted (the share mode
// keeps out writers, not a change of attributes): the new content is not
// put in place.
TEST_F(Win32Files, AFileChangedMeanwhileIsAReadError) {
  const std::string name = Make("file.txt", "a\nb\n");
  files::TSourceFile source(name);
  files::TReplacement replacement(source);
  char buffer[16];
  while (source.Read(buffer, sizeof buffer) > 0) {
  }
  replacement.Write("a\r\nb\r\n", 6);
  const HANDLE h = CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  FILETIME past = {0x12345678, 0x01c00000};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &past));
  CloseHandle(h);
  EXPECT_TRUE(Raises(kReadError, name, [&] { replacement.Commit(); }));
  EXPECT_EQ(ReadBytes(name), "a\nb\n");
}

// Code page 932: a file name that ends in a double-byte character whose
// second byte is 5C, the byte of '\'. The temporary file must still go
// into the file's own folder under its own name.
HANDLE WINAPI RecordingCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE templ);
std::string gCreatedNew;
HANDLE WINAPI RecordingCreate(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE templ) {
  if (disposition == CREATE_NEW) gCreatedNew = name;
  return files::RealWin32Calls().CreateFileA(name, access, share, sa, disposition, flags, templ);
}

// Through the ANSI calls: the C++ library's streams do not take such names.
bool Put(const std::string& name, const std::string& bytes) {
  const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  CloseHandle(h);
  return true;
}

std::string Get(const std::string& name) {
  const HANDLE h =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  std::string bytes(256, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
  CloseHandle(h);
  return bytes.substr(0, got);
}

TEST_F(Win32Files, DoubleByteNameEndingInTheByteOfABackslash) {
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (LC_ALL=ja_JP.UTF-8), not " << GetACP();
  const std::string name = dir_.Path("") + "ab\x95\x5C";  // "ab" and U+8868
  if (!Put(name, "1\n2"))
    GTEST_SKIP() << "Wine stores no Japanese names without a Linux locale for them (LOCPATH)";
  ASSERT_EQ(Get(name), "1\n2");
  files::Win32().CreateFileA = RecordingCreate;
  ConvertFile(name);
  EXPECT_EQ(Get(name), "1\r\n2\r\n");
  EXPECT_EQ(gCreatedNew.substr(0, dir_.Path("").size() + 4), dir_.Path("") + "~brt");
  EXPECT_EQ(GetFileAttributesA(gCreatedNew.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(dir_.Names().size(), 1u);
}

// Full names of 250 to 259 characters, where the 260-character limit of
// a path bites: the temporary file's and the journal's paths must not be
// longer than the file's own.
struct LongPath {
  std::size_t folder;  // with its last backslash
  std::size_t name;
  bool secondLink;
};

void PrintTo(const LongPath& p, std::ostream* os) { *os << p.folder << " + " << p.name; }

class LongPaths : public Win32Files, public testing::WithParamInterface<LongPath> {};

TEST_P(LongPaths, Convert) {
  std::string folder = dir_.Path("");
  ASSERT_LT(folder.size() + 2, GetParam().folder);
  // Folders of up to 100 characters each, a backslash behind each.
  const std::size_t more = GetParam().folder - folder.size();
  const std::size_t parts = (more + 100) / 101;
  for (std::size_t i = 0; i < parts; ++i) {
    folder += std::string(more / parts - 1 + (i < more % parts ? 1 : 0), 'd');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr))
        << folder.size() << " " << GetLastError();
    folder += "\\";
  }
  ASSERT_EQ(folder.size(), GetParam().folder);
  const std::string name = folder + std::string(GetParam().name, 'n');
  ASSERT_TRUE(Put(name, "1\n2"));
  if (GetParam().secondLink) {
    ASSERT_TRUE(CreateHardLinkA((folder + "o").c_str(), name.c_str(), nullptr));
  }
  ConvertFile(name);
  EXPECT_EQ(Get(name), "1\r\n2\r\n");
  WIN32_FIND_DATAA found;
  const HANDLE h = FindFirstFileA((folder + "*").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::size_t files = 0;
  do {
    files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  EXPECT_EQ(files, GetParam().secondLink ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, LongPaths,
                         testing::Values(LongPath{245, 5, false}, LongPath{245, 14, false},
                                         LongPath{245, 14, true}, LongPath{248, 2, false},
                                         LongPath{248, 3, true}, LongPath{230, 28, true},
                                         LongPath{258, 1, false}, LongPath{258, 1, true}),
                         [](const auto& info) {
                           return "Folder" + std::to_string(info.param.folder) + "Name" +
                                  std::to_string(info.param.name) +
                                  (info.param.secondLink ? "Linked" : "");
                         });

}  // namespace
