/*
 * Windows side of System.h: folder names come from GetFullPathNameW without resolving links, PATH
 * entries are tested only for being absolute and holding a non-folder file, and THelper is started
 * with CreateProcessW over two anonymous pipes. The command line is the arguments joined by
 * spaces, each quoted by Quoted. The environment is a UTF-16 block built from the current one,
 * with dropped names filtered out case-insensitively and the added entries appended.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "files/Console.h"
#include "files/System.h"
#include "files/Win32Calls.h"
#include "rtl/WideText.h"

using files::Win32;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the name starts at a drive's or a share's root ("C:\",
// "\\server\share\").
bool IsAbsolute(const std::string& name) {
  // A drive-relative name such as "C:work" fails both tests.
  return (name.size() >= 3 && name[1] == ':' && IsSeparator(name[2])) ||
         (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]));
}

DWORD Attributes(const std::string& name) {
  return Win32().GetFileAttributesW(WideText(name).c_str());
}

// An argument as the C run-time of the program splits its command line:
// in quotes when it holds a space or a tab, a quote and the backslashes
// before it escaped.
std::string Quoted(const std::string& arg) {
  // An argument with no space, tab or quote goes as it is; an empty one becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count literally unless a quote follows; then they are doubled and one more
    // escapes the quote: a\"b becomes "a\\\"b".
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

class THelperWin32 : public THelper {
 public:
  THelperWin32(HANDLE process, HANDLE in, HANDLE out) : process_(process), in_(in), out_(out) {}
  ~THelperWin32() override {
    Win32().CloseHandle(in_);
    Win32().CloseHandle(out_);
    // The pipes are closed before the wait so that the program sees the end of its input.
    Win32().WaitForSingleObject(process_, INFINITE);
    Win32().CloseHandle(process_);
  }

  bool Write(const char* data, std::size_t n) override {
    while (n > 0) {
      DWORD put = 0;
      if (!Win32().WriteFile(in_, data, static_cast<DWORD>(n), &put, nullptr) || put == 0)
        return false;
      data += put;
      n -= put;
    }
    return true;
  }

  std::size_t Read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    return Win32().ReadFile(out_, buffer, static_cast<DWORD>(n), &got, nullptr) ? got : 0;
  }

 private:
  HANDLE process_, in_, out_;
};

}  // namespace

std::string RealFolder(const std::string& path) {
  wchar_t full[MAX_PATH * 4];
  const DWORD n = Win32().GetFullPathNameW(WideText(path.empty() ? "." : path).c_str(),
                                           MAX_PATH * 4, full, nullptr);
  // A result of the buffer size or more is the length the name would need, so a name too long for
  // the buffer gives empty.
  if (n == 0 || n >= MAX_PATH * 4) return "";
  std::string result = TextOfWide(std::wstring_view(full, n));
  while (result.size() > 3 && IsSeparator(result.back())) result.pop_back();
  return result;
}

std::string ParentFolder(const std::string& folder) {
  std::size_t at = folder.find_last_of("\\/");
  // With trailing separators trimmed, a name ending in one is a root such as "C:\".
  if (at == std::string::npos || at + 1 == folder.size()) return "";  // "C:\" or none
  if (at == 2 && folder[1] == ':') return folder.substr(0, 3);
  // The root of a share ("\\server\share") has no folder above.
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1]) &&
      folder.find_first_of("\\/", 2) == at)
    return "";
  // "\\server\share\dir" gives "\\server\share"; "C:\work" was handled above as "C:\".
  return folder.substr(0, at);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

bool HoldsFile(const std::string& folder, const std::string& name) {
  const DWORD a = Attributes(JoinPath(folder, name));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HoldsGitEntry(const std::string& folder) {
  const std::string git = JoinPath(folder, ".git");
  const DWORD a = Attributes(git);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return HoldsFile(git, "HEAD");
  // Read and write sharing are granted so that a program already holding .git open for writing
  // does not make the open fail.
  HANDLE h =
      Win32().CreateFileW(WideText(git).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  char head[7] = {};
  DWORD got = 0;
  const bool read = Win32().ReadFile(h, head, sizeof head, &got, nullptr) != 0;
  Win32().CloseHandle(h);
  return read && got == 7 && std::memcmp(head, "gitdir:", 7) == 0;
}

std::string FindProgram(const std::string& name) {
  const wchar_t* path = _wgetenv(L"PATH");
  const std::string rest = TextOfWide(path);
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t semicolon = rest.find(';', at);
    if (semicolon == std::string::npos) semicolon = rest.size();
    std::string folder = rest.substr(at, semicolon - at);
    at = semicolon + 1;
    // A PATH entry may be quoted; the quotes are stripped before the test.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    if (!IsAbsolute(folder)) continue;
    // Any file that is not a folder matches; nothing is checked about whether it can run.
    if (HoldsFile(folder, name)) return JoinPath(folder, name);
  }
  return "";
}

std::unique_ptr<THelper> THelper::Start(const std::vector<std::string>& args,
                                        const std::string& folder,
                                        const std::vector<std::string>& dropped,
                                        const std::vector<std::string>& added, std::string& error) {
  // Both pipes are made inheritable here, and crlf's own ends are then turned back off.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite;
  if (!Win32().CreatePipe(&inRead, &inWrite, &inherit, 0)) {
    error = SystemErrorText(static_cast<int>(GetLastError()));
    return nullptr;
  }
  if (!Win32().CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    error = SystemErrorText(static_cast<int>(GetLastError()));
    Win32().CloseHandle(inRead);
    Win32().CloseHandle(inWrite);
    return nullptr;
  }
  // Our ends stay ours.
  Win32().SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  Win32().SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine;
  for (const std::string& a : args) commandLine += (commandLine.empty() ? "" : " ") + Quoted(a);
  // The environment block: ours, less the dropped names, and the added.
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated entries ended by an empty one; each kept entry is
    // copied with its null.
    for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::string entry = TextOfWide(e);
      bool drop = false;
      // The comparison ignores case, so a dropped "Path" also removes "PATH=...".
      for (const std::string& name : dropped)
        drop = drop || (_strnicmp(entry.c_str(), name.c_str(), name.size()) == 0 &&
                        entry[name.size()] == '=');
      if (!drop) block.append(e, std::wcslen(e) + 1);
    }
    FreeEnvironmentStringsW(env);
  }
  for (const std::string& a : added) block += WideText(a) + L'\0';
  // The extra null is the empty entry that ends the block.
  block += L'\0';

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = inRead;
  start.hStdOutput = outWrite;
  start.hStdError = Win32().GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // args[0] is passed as the program's name, so the system does not search PATH for it.
  std::wstring wideLine = WideText(commandLine);
  const BOOL started = Win32().CreateProcessW(
      WideText(args[0]).c_str(), wideLine.data(), nullptr, nullptr, TRUE,
      CREATE_UNICODE_ENVIRONMENT, block.data(), WideText(folder).c_str(), &start, &process);
  // Saved before the CloseHandle calls below can change the last error.
  const DWORD reason = GetLastError();
  // The child's ends are closed here on both paths, so that reads see the pipe broken once the
  // program exits and its own copies are the only ones left.
  Win32().CloseHandle(inRead);
  Win32().CloseHandle(outWrite);
  if (!started) {
    error = SystemErrorText(static_cast<int>(reason));
    Win32().CloseHandle(inWrite);
    Win32().CloseHandle(outRead);
    return nullptr;
  }
  // Only the process handle is kept; the thread handle has no use here.
  Win32().CloseHandle(process.hThread);
  return std::make_unique<THelperWin32>(process.hProcess, inWrite, outRead);
}
