// The Win32 toolkit with its calls watched: what the file-open dialog, the
// message boxes and the popup menu are given, what the strip is meanwhile,
// what a failing call leads to, and drops of files as the system posts
// them. Real windows: it needs a display.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "support/WideFiles.h"
#include "win32/ToolkitFixture.h"
// after windows.h, which they need
#include <shellapi.h>
#include <shlobj.h>

namespace {

using namespace win32test;

HWND WINAPI FailingCreateWindowExW(DWORD ex, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y,
                                   int w, int h, HWND parent, HMENU menu, HINSTANCE inst,
                                   LPVOID param) {
  if (TextOfWide(cls) == seen.failClass) return nullptr;
  return vclwin::RealUser32Calls().CreateWindowExW(ex, cls, name, style, x, y, w, h, parent, menu,
                                                   inst, param);
}

HRSRC WINAPI MissingResource(HMODULE, LPCSTR, LPCSTR) { return nullptr; }

// Memory that cannot be had inside the dialog's and the menu's code.
BOOL WINAPI DialogOutOfMemory(LPOPENFILENAMEW) { throw std::bad_alloc(); }
BOOL WINAPI MenuOutOfMemory(HMENU, UINT, UINT_PTR, LPCWSTR) { throw std::bad_alloc(); }
HMENU WINAPI NoMenu() { return nullptr; }

// A drop as the system posts it: a DROPFILES block with the names, in
// UTF-16 or in the ANSI code page.
template <class C>
HDROP NewDrop(const std::vector<std::basic_string<C>>& names) {
  std::basic_string<C> list;
  for (const auto& n : names) list += n + C(0);
  list += C(0);
  HGLOBAL g =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size() * sizeof(C));
  auto* d = static_cast<DROPFILES*>(GlobalLock(g));
  d->pFiles = sizeof(DROPFILES);
  d->fWide = sizeof(C) == sizeof(wchar_t);
  std::memcpy(d + 1, list.data(), list.size() * sizeof(C));
  GlobalUnlock(g);
  return static_cast<HDROP>(g);
}

// Files of any Unicode name in a folder of their own.
class TWideFiles {
 public:
  TWideFiles() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::filesystem::path(temp) / ("brantel-drop-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directory(dir_);
  }
  ~TWideFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::wstring Path(const std::wstring& name) const { return (dir_ / name).wstring(); }
  // The same in the ANSI code page; the folder's name is ASCII.
  std::string Ansi(const std::string& name) const { return dir_.string() + "\\" + name; }
  bool Write(const std::wstring& name, const std::string& bytes) const {
    return PutWide(Path(name), bytes);
  }
  std::string Read(const std::wstring& name) const { return GetWide(Path(name)); }

 private:
  std::filesystem::path dir_;
};

TEST_F(Win32Test, TheDialogIsAskedExactlyAndTheStripWaitsOutOfTheTopmostBand) {
  Start();
  EXPECT_EQ(GetWindowLongA(Strip(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  Click();
  ASSERT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.ofn.lStructSize, sizeof(OPENFILENAMEW));
  EXPECT_EQ(seen.ofn.hwndOwner, vclwin::ApplicationWindow());
  static const char kFilter[] = "Textfiles (*.txt;*.sql;*.ini)\0*.txt;*.sql;*.ini\0All Files\0*.*";
  EXPECT_EQ(seen.filter, std::string(kFilter, sizeof kFilter - 1));
  EXPECT_EQ(seen.ofn.nFilterIndex, 1u);
  EXPECT_EQ(seen.file, "");
  EXPECT_EQ(seen.ofn.nMaxFile, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(seen.initialDirNull);
  EXPECT_EQ(seen.title, "Select file to convert...");
  EXPECT_EQ(seen.defExt, "*.txt");
  EXPECT_EQ(seen.ofn.Flags, static_cast<DWORD>(OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY |
                                               OFN_ENABLESIZING));
  EXPECT_NE(seen.ofn.lpfnHook, nullptr);
  EXPECT_EQ(seen.stripEnabled, 0);
  EXPECT_EQ(seen.stripTopmost, 0);
  EXPECT_TRUE(IsWindowEnabled(Strip()));
  EXPECT_EQ(GetWindowLongA(Strip(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  EXPECT_TRUE(seen.texts.empty());  // a cancel shows nothing
}

TEST_F(Win32Test, TheDialogGetsBackWhatOkGaveAndNothingFromACancel) {
  Start();
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string file = std::string(dir) + "brantel-win32-test.sql";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  WriteFile(h, "a\nb", 3, &n, nullptr);
  CloseHandle(h);
  seen.answer = file.c_str();
  seen.answerIndex = 2;
  Click();
  seen.answer = nullptr;
  Click();
  Click();
  EXPECT_EQ(seen.runs, 3);
  EXPECT_EQ(seen.file, file);
  EXPECT_EQ(seen.ofn.nFilterIndex, 2u);
  EXPECT_EQ(fmMainBrantel->dlgOpen->FileName(), file);
  char bytes[16] = {};
  h = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ReadFile(h, bytes, sizeof bytes, &n, nullptr);
  CloseHandle(h);
  DeleteFileA(file.c_str());
  EXPECT_EQ(std::string(bytes, n), "a\r\nb\r\n");
}

TEST_F(Win32Test, ARememberedNameLongerThanTheBufferIsCut) {
  Start();
  fmMainBrantel->dlgOpen->SetFileName("C:\\" + std::string(300, 'x'));
  Click();
  EXPECT_EQ(seen.file.size(), static_cast<size_t>(MAX_PATH - 1));
}

TEST_F(Win32Test, TheExceptionBoxIsOwnedCaptionedAndTheStripWaitsDisabled) {
  Start();
  seen.answer = "Z:\\no\\such\\folder\\file.txt";
  Click();
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(seen.texts[0], SystemText(u8"Datei Z:\\no\\such\\folder\\file.txt kann nicht "
                                      u8"geöffnet werden."));
  EXPECT_EQ(seen.captions[0], Application->Title());
  EXPECT_EQ(seen.types[0], static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(seen.owners[0], vclwin::ApplicationWindow());
  EXPECT_EQ(seen.stripEnabled, 0);
  EXPECT_EQ(seen.stripTopmost, 0);
  EXPECT_TRUE(IsWindowEnabled(Strip()));
  EXPECT_TRUE(IsWindowEnabled(vclwin::ApplicationWindow()));
  EXPECT_EQ(GetWindowLongA(Strip(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
}

// Dropped names are taken as they are, whatever the ANSI code page holds
// ("\u0100b.txt" is converted, not its look-alike "Ab.txt").
TEST_F(Win32Test, DroppedFilesConvertInTurnEachFailureShownBeforeTheNext) {
  TWideFiles files;
  files.Write(L"\u00e9.txt", "e\n");
  files.Write(L"\u0100b.txt", "macron\n");
  files.Write(L"Ab.txt", "look-alike\n");
  files.Write(L"last.txt", "z\n");
  std::filesystem::create_directory(files.Path(L"folder"));
  Start();
  EXPECT_EQ(GetWindowLongA(Panel(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetWindowLongA(Strip(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_EQ(GetWindowLongA(vclwin::ApplicationWindow(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  std::vector<std::string> lastWhileUp;
  seen.whileUp = [&] { lastWhileUp.push_back(files.Read(L"last.txt")); };
  SendMessageW(Panel(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(NewDrop<wchar_t>(
                   {files.Path(L"\u00e9.txt"), files.Path(L"missing.txt"),
                    files.Path(L"\u0100b.txt"), files.Path(L"folder"), files.Path(L"last.txt")})),
               0);
  const auto cannotOpen = [&](const std::string& name) {
    return FormatName(SystemText(u8"Datei %s kann nicht geöffnet werden."), files.Ansi(name));
  };
  EXPECT_EQ(seen.texts,
            (std::vector<std::string>{cannotOpen("missing.txt"), cannotOpen("folder")}));
  EXPECT_EQ(lastWhileUp, (std::vector<std::string>{"z\n", "z\n"}));
  EXPECT_EQ(seen.stripEnabled, 0);
  EXPECT_EQ(files.Read(L"\u00e9.txt"), "e\r\n");
  EXPECT_EQ(files.Read(L"\u0100b.txt"), "macron\r\n");
  EXPECT_EQ(files.Read(L"Ab.txt"), "look-alike\n");
  EXPECT_EQ(files.Read(L"last.txt"), "z\r\n");
  EXPECT_EQ(seen.runs, 0);  // no dialog
  EXPECT_TRUE(IsWindowEnabled(Strip()));
}

// Names that the ANSI code page (1252 here) cannot hold, or whose
// characters its "best fit" turns into others, each beside the file that
// its look-alike names (what the ANSI dialog gave back: "Omega.txt" for
// "\u03a9mega.txt", "*.txt" for "\uff0a.txt", "a\\b.txt" for "a\uff0fb.txt").
struct TLookAlike {
  const wchar_t* name;
  const wchar_t* lookAlike;
};
const TLookAlike kLookAlikes[] = {
    {L"\u03a9mega.txt", L"Omega.txt"},
    {L"\u65e5\u672c.txt", L"ab.txt"},  // "??.txt"
    {L"\uff0a.txt", L"a.txt"},         // "*.txt"
    {L"\uff1f.txt", L"x.txt"},         // "?.txt"
    {L"\uff02q\uff02.txt", L"q.txt"},  // '"q".txt', on a command line q.txt
    {L"\uff0dv.txt", L"-v.txt"},
    {L"a\uff0fb.txt", L"a\\b.txt"},
    {L"soft\u00adhyphen.txt", L"softhyphen.txt"},
    {L"\xd800.txt", L"p.txt"},  // a lone surrogate: "?.txt"
};

// Each is converted under its own name, chosen in the dialog or dropped,
// and its look-alike is left as it was.
TEST_F(Win32Test, ANameTheCodePageCannotHoldIsConvertedAndNotItsLookAlike) {
  TWideFiles files;
  std::filesystem::create_directory(files.Path(L"a"));
  Start();
  for (const TLookAlike& c : kLookAlikes) {
    const std::string name = TextOfWide(c.name);
    for (const bool dropped : {false, true}) {
      SCOPED_TRACE(name + (dropped ? ", dropped" : ", chosen"));
      if (!files.Write(c.name, "n\n")) {
        // Wine keeps names as UTF-8 on Linux, which has no lone surrogate;
        // Windows makes it (the file layer's test sees it reach the system).
        if (name.find("\xed\xa0\x80") == std::string::npos) ADD_FAILURE() << "cannot be made";
        break;
      }
      files.Write(c.lookAlike, "look-alike\n");
      seen = TSeen();
      const std::string path = TextOfWide(files.Path(c.name));
      if (dropped) {
        SendMessageW(Panel(), WM_DROPFILES,
                     reinterpret_cast<WPARAM>(NewDrop<wchar_t>({files.Path(c.name)})), 0);
      } else {
        seen.answer = path.c_str();
        Click();
        EXPECT_EQ(fmMainBrantel->dlgOpen->FileName(), path);
      }
      EXPECT_EQ(seen.texts, std::vector<std::string>());
      EXPECT_EQ(files.Read(c.name), "n\r\n");
      EXPECT_EQ(files.Read(c.lookAlike), "look-alike\n");
    }
  }
}

// A name the code page cannot hold is shown as it is in the exception box.
TEST_F(Win32Test, TheExceptionBoxShowsANameTheCodePageCannotHold) {
  TWideFiles files;
  Start();
  SendMessageW(Panel(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(NewDrop<wchar_t>({files.Path(L"\u03a9\u65e5.txt")})), 0);
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(WideText(seen.texts[0]),
            L"Datei " + files.Path(L"\u03a9\u65e5.txt") + L" kann nicht ge\u00f6ffnet werden.");
}

// As an older program posts it, in the ANSI code page (1252 here).
TEST_F(Win32Test, ADropInTheAnsiCodePageIsTakenAlike) {
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  TWideFiles files;
  files.Write(L"\u00e9\u20ac.txt", "a\rb");
  Start();
  SendMessageA(Panel(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(NewDrop<char>({files.Ansi("\xE9\x80.txt")})), 0);
  EXPECT_EQ(files.Read(L"\u00e9\u20ac.txt"), "a\r\nb\r\n");
  EXPECT_EQ(seen.texts, std::vector<std::string>());
}

TEST_F(Win32Test, NoDropIsTakenWhileTheDialogOrABoxIsUp) {
  TWideFiles files;
  files.Write(L"a.txt", "a\n");
  Start();
  seen.whileUp = [&] {
    SendMessageW(Panel(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(NewDrop<wchar_t>({files.Path(L"a.txt")})), 0);
  };
  const std::string missing = files.Ansi("missing.txt");
  seen.answer = missing.c_str();
  Click();  // the dialog, then the box of its failure
  EXPECT_EQ(seen.runs, 1);
  EXPECT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(files.Read(L"a.txt"), "a\n");
  seen.whileUp = nullptr;
  SendMessageW(Panel(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(NewDrop<wchar_t>({files.Path(L"a.txt")})), 0);
  EXPECT_EQ(files.Read(L"a.txt"), "a\r\n");  // once they are gone, it is
}

TEST_F(Win32Test, ThePopupMenuOpensAtThePointWithAccessKeysAndDispatchesTheCommand) {
  Start();
  seen.choose = 0;  // "exit"
  fmMainBrantel->Panel1->ContextPopup(470, 10);
  EXPECT_EQ(seen.items, (std::vector<std::string>{"&exit", "&select file"}));
  EXPECT_EQ(seen.menuFlags, static_cast<UINT>(TPM_LEFTALIGN | TPM_RIGHTBUTTON));
  EXPECT_EQ(seen.menuX, 470);
  EXPECT_EQ(seen.menuY, 10);
  EXPECT_FALSE(Application->Terminated());  // the command comes after the menu closed
  Pump();
  EXPECT_TRUE(Application->Terminated());
}

// A press whose capture is taken away before its release is no half of a
// click: neither the release nor a later one over the panel runs the command.
TEST_F(Win32Test, APressWhoseCaptureIsTakenAwayIsNoClick) {
  Start();
  const LPARAM inside = MAKELPARAM(6, 8);
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  const std::function<void()> takeCapture[] = {
      [] { SendMessageA(Panel(), WM_CANCELMODE, 0, 0); },  // as the system cancels modes
      [other] { SetCapture(other); },                      // another window takes it
  };
  for (const auto& take : takeCapture) {
    SendMessageA(Panel(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
    take();
    ReleaseCapture();
    SendMessageA(Panel(), WM_LBUTTONUP, 0, inside);
    Pump();
    EXPECT_EQ(seen.runs, 0);
  }
  // A press and a release on the panel, with its capture kept, still click.
  SendMessageA(Panel(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageA(Panel(), WM_LBUTTONUP, 0, inside);
  EXPECT_EQ(seen.runs, 1);
  DestroyWindow(other);
}

TEST_F(Win32Test, MemoryThatCannotBeHadInTheDialogOrTheMenuIsShownAsEOutOfMemory) {
  Start();
  User32().GetOpenFileNameW = &DialogOutOfMemory;
  Click();
  User32().AppendMenuW = &MenuOutOfMemory;
  OpenMenu();
  EXPECT_EQ(seen.texts,
            (std::vector<std::string>{"Zu wenig Arbeitsspeicher.", "Zu wenig Arbeitsspeicher."}));
  EXPECT_EQ(seen.types, (std::vector<UINT>{MB_OK | MB_ICONERROR, MB_OK | MB_ICONERROR}));
  EXPECT_EQ(seen.owners[1], vclwin::ApplicationWindow());
}

// The box is given UTF-16, whatever the code page.
TEST_F(Win32Test, AMenuThatCannotBeMadeSaysSoWithItsUmlaut) {
  Start();
  User32().CreatePopupMenu = &NoMenu;
  OpenMenu();
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(WideText(seen.texts[0]), L"Men\u00fc kann nicht erstellt werden.");
}

TEST_F(Win32Test, TheStripWindowHasTheStylesOfABorderlessOwnedTopmostPopup) {
  Start();
  const LONG style = GetWindowLongA(Strip(), GWL_STYLE);
  const LONG ex = GetWindowLongA(Strip(), GWL_EXSTYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX |
                     WS_MAXIMIZEBOX),
            static_cast<LONG>(WS_POPUP));
  EXPECT_EQ(ex & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), WS_EX_TOPMOST);
  EXPECT_EQ(GetWindow(Strip(), GW_OWNER), vclwin::ApplicationWindow());
  RECT r;
  GetWindowRect(Strip(), &r);
  EXPECT_EQ(r.left, 444);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 113);
  EXPECT_EQ(r.bottom - r.top, 17);
  char title[64] = {};
  GetWindowTextA(vclwin::ApplicationWindow(), title, sizeof title);
  EXPECT_EQ(std::string(title), Application->Title());
  EXPECT_NE(GetClassLongPtrA(vclwin::ApplicationWindow(), GCLP_HICON), 0u);
}

// What a failing call at start-up shows, and the exit code.
struct TFatalCase {
  const char* failClass;  // nullptr: the resource is missing
  const char* message;
};

void MainBlock() {
  Application->Initialize();
  Application->CreateForm(fmMainBrantel);
  Application->Run();
}

TEST_F(Win32Test, AFailureWhileTheMainFormIsCreatedTakesTheFatalPath) {
  const TFatalCase cases[] = {
      {"TfmMainBrantel",
       "Exception EOutOfResources in Modul %s bei XXXXXXXX.\n"
       "Fenster TfmMainBrantel kann nicht erstellt werden."},
      {"TPanel",
       "Exception EOutOfResources in Modul %s bei XXXXXXXX.\n"
       "Fenster TPanel kann nicht erstellt werden."},
      {nullptr,
       "Exception EResNotFound in Modul %s bei XXXXXXXX.\n"
       "Ressource TfmMainBrantel nicht gefunden."},
  };
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string module = std::strrchr(path, '\\') + 1;
  for (const TFatalCase& c : cases) {
    seen = TSeen();
    seen.failClass = c.failClass;
    TSeamGuard<vclwin::User32Calls> restore(User32());
    if (c.failClass != nullptr)
      User32().CreateWindowExW = &FailingCreateWindowExW;
    else
      User32().FindResourceA = &MissingResource;
    EXPECT_EQ(RunProgram(NativeToolkit(), &MainBlock), 1);
    ASSERT_EQ(seen.texts.size(), 1u);
    std::string text = seen.texts[0];
    const std::size_t at = text.find(" bei ") + 5;
    const std::string hex = text.substr(at, 8);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(text.replace(at, 8, "XXXXXXXX"), FormatName(c.message, module));
    EXPECT_EQ(seen.captions[0], "Anwendungsfehler");
    EXPECT_EQ(seen.types[0], static_cast<UINT>(MB_OK | MB_ICONERROR | MB_TASKMODAL));
    EXPECT_EQ(seen.owners[0], nullptr);
    // The offset lies inside the program's image, where the throw was.
    const unsigned long offset = std::strtoul(hex.c_str(), nullptr, 16);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(GetModuleHandleA(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(dos) +
                                                               dos->e_lfanew);
    EXPECT_GT(offset, 0ul);
    EXPECT_LT(offset, nt->OptionalHeader.SizeOfImage);
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(fmMainBrantel, nullptr);
  }
}

}  // namespace
