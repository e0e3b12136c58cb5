// The Windows file layer against real things: missing files, refused
// attributes, a second process holding the file, hard links, a real full
// disk and a file of more than 4 GiB.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "convert/Convert.h"
#include "files/Files.h"
#include "files/FilesFixture_win32.h"
#include "rtl/WideText.h"
#include "support/WideFiles.h"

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
// second byte is 5C, the byte of '\', made through the ANSI calls as a
// program of that code page makes it. Named in UTF-8, it is the same file;
// the temporary file must still go into the file's own folder under its
// own name.
HANDLE WINAPI RecordingCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE templ);
std::string gCreatedNew;
HANDLE WINAPI RecordingCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags, HANDLE templ) {
  if (disposition == CREATE_NEW) gCreatedNew = TextOfWide(name);
  return files::RealWin32Calls().CreateFileW(name, access, share, sa, disposition, flags, templ);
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
  const std::string ansi = dir_.Path("") + "ab\x95\x5C";  // "ab" and U+8868
  const std::string name = dir_.Path("") + u8"ab\u8868";
  if (!Put(ansi, "1\n2"))
    GTEST_SKIP() << "Wine stores no Japanese names without a Linux locale for them (LOCPATH)";
  ASSERT_EQ(Get(ansi), "1\n2");
  files::Win32().CreateFileW = RecordingCreate;
  ConvertFile(name);
  EXPECT_EQ(Get(ansi), "1\r\n2\r\n");
  EXPECT_EQ(gCreatedNew.substr(0, dir_.Path("").size() + 4), dir_.Path("") + "~brt");
  EXPECT_EQ(GetFileAttributesW(WideText(gCreatedNew).c_str()), INVALID_FILE_ATTRIBUTES);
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

namespace {

// Names as the file layer takes them, UTF-8, made and read through the
// wide calls.
bool PutWide(const std::string& name, const std::string& bytes) {
  return ::PutWide(WideText(name), bytes);
}
std::string GetWide(const std::string& name) { return ::GetWide(WideText(name)); }

// The names in a folder (with its last '\'), as the system gives them.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(WideText(folder + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = TextOfWide(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// A name beside the file that the ANSI code page's "best fit" (1252 here)
// would have made of it.
struct NameBeside {
  const char* name;
  const char* lookAlike;
  bool secondLink;  // a hard link beside it: copied in place through a journal
};

const NameBeside kNamesBeside[] = {
    {u8"Ωmega.txt", "Omega.txt", false},
    {u8"Ωmega.txt", "Omega.txt", true},
    {u8"日本.txt", "ab.txt", false},  // "??.txt"
    {u8"日本.txt", "ab.txt", true},
    {u8"＊.txt", "a.txt", false},  // "*.txt"
    {u8"？.txt", "x.txt", false},  // "?.txt"
    {u8"＂q＂.txt", "q.txt", false},
    {u8"－－help", "--help", false},
    {u8"a／b.txt", "b.txt", false},  // "a/b.txt"
    {u8"soft\u00adhyphen.txt", "softhyphen.txt", true},
    {u8"😀.txt", "p.txt", true},  // two UTF-16 units
};

class UnicodeName : public Win32Files, public testing::WithParamInterface<NameBeside> {};

TEST_P(UnicodeName, IsConvertedAndItsLookAlikeLeftAlone) {
  const std::string folder = dir_.Path("");
  const std::string name = folder + GetParam().name, other = folder + GetParam().lookAlike;
  ASSERT_TRUE(PutWide(name, "1\n2"));
  ASSERT_TRUE(PutWide(other, "look-alike\n"));
  std::vector<std::string> names = {GetParam().name, GetParam().lookAlike};
  if (GetParam().secondLink) {
    ASSERT_TRUE(
        CreateHardLinkW(WideText(folder + "link").c_str(), WideText(name).c_str(), nullptr));
    names.push_back("link");
  }
  ConvertFile(name);
  EXPECT_EQ(GetWide(name), "1\r\n2\r\n");
  EXPECT_EQ(GetWide(other), "look-alike\n");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(NamesIn(folder), names);  // nothing left beside them
}

INSTANTIATE_TEST_SUITE_P(Table, UnicodeName, testing::ValuesIn(kNamesBeside),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Full paths near the 260-unit limit in characters of two UTF-16 units
// (four bytes of UTF-8): the temporary file's and the journal's names are
// counted and cut in units, never in the middle of a character.
TEST_F(Win32Files, LongPathsOfCharactersOfTwoUnits) {
  const std::string smile = u8"😀";
  std::string folder = dir_.Path("");
  const std::size_t units = WideLength(folder);
  ASSERT_LT(units + 2, 230u);
  for (std::size_t at = units; at < 229;) {  // folders of up to 100 units, '\' behind each
    const std::size_t n = std::min<std::size_t>(100, 229 - at) / 2;
    std::string part;
    for (std::size_t i = 0; i < n; ++i) part += smile;
    if (n == 0) part = "d";
    folder += part;
    ASSERT_TRUE(CreateDirectoryW(WideText(folder).c_str(), nullptr)) << GetLastError();
    folder += "\\";
    at = WideLength(folder);
  }
  std::string base;
  for (int i = 0; i < 14; ++i) base += smile;  // 28 units
  ASSERT_GE(WideLength(folder + base), 255u);
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "two links" : "one link");
    const std::string name = folder + base;
    ASSERT_TRUE(PutWide(name, "1\n2"));
    if (linked) {
      ASSERT_TRUE(CreateHardLinkW(WideText(folder + "o").c_str(), WideText(name).c_str(), nullptr));
    }
    ConvertFile(name);
    EXPECT_EQ(GetWide(name), "1\r\n2\r\n");
    EXPECT_EQ(NamesIn(folder).size(), linked ? 2u : 1u);
    DeleteFileW(WideText(folder + "o").c_str());
  }
}

// A name that is valid only in UTF-16 (a surrogate without its other half,
// held as WTF-8) reaches the system as it was: Windows converts that file;
// Wine, whose Linux names have no such character, cannot make it and the
// open fails naming it, having asked for no other name.
std::vector<std::wstring> gOpened;
HANDLE WINAPI RecordingOpen(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                            DWORD disposition, DWORD flags, HANDLE templ) {
  gOpened.push_back(name);
  return files::RealWin32Calls().CreateFileW(name, access, share, sa, disposition, flags, templ);
}

TEST_F(Win32Files, ANameValidOnlyInUtf16IsOpenedAsItIs) {
  const std::wstring wide = WideText(dir_.Path("")) + L"\xD800.txt";
  const std::string name = TextOfWide(wide);
  ASSERT_EQ(name, dir_.Path("") + "\xED\xA0\x80.txt");
  ASSERT_EQ(WideText(name), wide);
  ASSERT_TRUE(PutWide(dir_.Path("p.txt"), "look-alike\n"));  // "?.txt" matches it
  const bool made = PutWide(name, "1\n2");
  gOpened.clear();
  files::Win32().CreateFileW = RecordingOpen;
  if (made) {
    ConvertFile(name);
    EXPECT_EQ(GetWide(name), "1\r\n2\r\n");
  } else {
    EXPECT_TRUE(Raises(kOpenError, name, [&] { ConvertFile(name); }));
  }
  ASSERT_FALSE(gOpened.empty());
  for (const std::wstring& opened : gOpened)
    EXPECT_NE(opened.find(L"\xD800"), std::wstring::npos) << TextOfWide(opened);
  EXPECT_EQ(GetWide(dir_.Path("p.txt")), "look-alike\n");
}

}  // namespace
