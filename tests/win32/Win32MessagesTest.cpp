// What reaches the program through the system's messages, on real windows:
// failures raised inside the window procedures while the system's own code
// calls them (in the i686 build its frames have no unwind tables that a
// throw could pass), and the settings-change notice that reads the
// lead-byte set again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "rtl/FullStop.h"
#include "rtl/LeadBytes.h"
#include "rtl/LocaleCalls.h"
#include "rtl/SysUtils.h"
#include "support/AdjustLineBreaks.h"
#include "win32/ToolkitFixture.h"

namespace {

using namespace win32test;

// A file in the temporary folder, removed again.
class TTempFile {
 public:
  TTempFile(const char* name, const std::string& bytes) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    path_ = std::string(dir) + name;
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
  }
  ~TTempFile() { DeleteFileA(path_.c_str()); }
  const std::string& Path() const { return path_; }
  std::string Bytes() const {
    char buf[256];
    DWORD n = 0;
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
  }

 private:
  std::string path_;
};

// The code page's answer, as the seam gives it to the lead-byte set.
struct TCodePage {
  int dbcs = 0;         // GetSystemMetrics(SM_DBCSENABLED)
  bool answers = true;  // GetCPInfo succeeds
  bool throws = false;  // GetCPInfo runs out of memory
  BYTE leadBytes[12] = {};
};
TCodePage codePage;

int WINAPI CodePageMetrics(int index) {
  return index == SM_DBCSENABLED ? codePage.dbcs
                                 : rtlwin::RealLocaleCalls().GetSystemMetrics(index);
}

BOOL WINAPI CodePageInfo(UINT, LPCPINFO info) {
  if (codePage.throws) throw std::bad_alloc();
  if (!codePage.answers) return FALSE;
  *info = CPINFO();
  info->MaxCharSize = 2;
  for (int i = 0; i < 12; ++i) info->LeadByte[i] = codePage.leadBytes[i];
  return TRUE;
}

BOOL WINAPI DialogThrowsBadAlloc(LPOPENFILENAMEW) { throw std::bad_alloc(); }
BOOL WINAPI DialogThrowsInt(LPOPENFILENAMEW) { throw 42; }
BOOL WINAPI MenuThrowsBadAlloc(HMENU, UINT, UINT_PTR, LPCWSTR) { throw std::bad_alloc(); }

HWND PanelWindow() { return vclwin::WindowOf(fmMainBrantel->Panel1->Peer()); }

// A press and a release on the panel, as the system sends them.
void ClickPanel() {
  const LPARAM inside = MAKELPARAM(6, 8);
  SendMessageA(PanelWindow(), WM_LBUTTONDOWN, MK_LBUTTON, inside);
  SendMessageA(PanelWindow(), WM_LBUTTONUP, 0, inside);
}

void RightClickPanel() {
  SendMessageA(PanelWindow(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(PanelWindow()),
               MAKELPARAM(470, 10));
}

// The notice that the system broadcasts to every top-level window when the
// user changes the regional settings.
void AnnounceSettingsChange() {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"),
                      SMTO_ABORTIFHUNG, 5000, &result);
}

class Win32MessagesTest : public Win32Test {
 protected:
  TSeamGuard<rtlwin::LocaleCalls> localeGuard{rtlwin::Locale()};
  void SetUp() override {
    Win32Test::SetUp();
    codePage = TCodePage();
    rtlwin::Locale().GetSystemMetrics = &CodePageMetrics;
    rtlwin::Locale().GetCPInfo = &CodePageInfo;
  }
};

// Each failure is raised inside a window procedure that the system's
// dispatch called, and caught at that procedure's catch point: the box
// shows it, and the program goes on to convert the next file.
struct TRaisedCase {
  const char* where;
  void (*arrange)();
  void (*send)();
  const char* text;  // the exception box's text; nullptr: the fatal-error box
};

const TRaisedCase kRaised[] = {
    {"the panel's click, a conversion that fails",
     [] { seen.answer = "Z:\\no\\such\\folder\\file.txt"; }, [] { ClickPanel(); },
     u8"Datei Z:\\no\\such\\folder\\file.txt kann nicht geöffnet werden."},
    {"the panel's click, no memory in the dialog",
     [] { User32().GetOpenFileNameW = &DialogThrowsBadAlloc; }, [] { ClickPanel(); },
     "Zu wenig Arbeitsspeicher."},
    {"the panel's click, an object that is no exception",
     [] { User32().GetOpenFileNameW = &DialogThrowsInt; }, [] { ClickPanel(); }, nullptr},
    {"the panel's context menu", [] { User32().AppendMenuW = &MenuThrowsBadAlloc; },
     [] { RightClickPanel(); }, "Zu wenig Arbeitsspeicher."},
    {"the menu's command window",
     [] {
       seen.choose = 1;  // "select file", through the queue
       User32().GetOpenFileNameW = &DialogThrowsBadAlloc;
     },
     [] {
       RightClickPanel();
       Pump();
     },
     "Zu wenig Arbeitsspeicher."},
    {"the application window's settings-change notice",
     [] {
       codePage.dbcs = 1;
       codePage.throws = true;
     },
     [] { AnnounceSettingsChange(); }, "Zu wenig Arbeitsspeicher."},
};

TEST_F(Win32MessagesTest, AFailureInsideAWindowProcedureIsCaughtThereAndTheProgramGoesOn) {
  Start();
  for (const TRaisedCase& c : kRaised) {
    SCOPED_TRACE(c.where);
    seen = TSeen();
    {
      TSeamGuard<vclwin::User32Calls> restore(User32());
      TSeamGuard<rtlwin::LocaleCalls> restoreLocale(rtlwin::Locale());
      c.arrange();
      c.send();
    }
    ASSERT_EQ(seen.texts.size(), 1u);
    if (c.text != nullptr) {
      EXPECT_EQ(seen.texts[0], SystemText(c.text));
      EXPECT_EQ(seen.captions[0], Application->Title());
      EXPECT_EQ(seen.owners[0], vclwin::ApplicationWindow());
    } else {
      EXPECT_EQ(seen.texts[0].rfind("Exception ", 0), 0u) << seen.texts[0];
      EXPECT_EQ(seen.captions[0], "Anwendungsfehler");
    }
    EXPECT_FALSE(Application->Terminated());
    // The strip is enabled again and the next click converts a file.
    EXPECT_TRUE(IsWindowEnabled(Strip()));
    TTempFile next("brantel-raised.txt", "a\nb");
    seen = TSeen();
    seen.answer = next.Path().c_str();
    ClickPanel();
    EXPECT_TRUE(seen.texts.empty());
    EXPECT_EQ(next.Bytes(), "a\r\nb\r\n");
  }
}

// The lead-byte set as a real notice leaves it, for each answer of the code
// page in turn: new lead bytes join it, none ever leaves it.
struct TNoticeCase {
  const char* answer;
  int dbcs;
  bool answers;
  BYTE leadBytes[12];
  const char* set;  // the set's ranges afterwards
};

const TNoticeCase kNotices[] = {
    {"no double-byte support", 0, true, {0x81, 0x84}, ""},
    {"81-84 lead", 1, true, {0x81, 0x84}, "81-84"},
    {"E0-E1 and 88-88 lead, 81-84 no more", 1, true, {0xE0, 0xE1, 0x88, 0x88}, "81-84,88,E0-E1"},
    {"no double-byte support any more", 0, true, {}, "81-84,88,E0-E1"},
    {"the code page cannot be read", 1, false, {}, "81-84,88,E0-E1"},
};

std::string Ranges(const TLeadByteSet& set) {
  std::string out;
  char buf[8];
  for (int b = 0x80; b < 256; ++b) {
    if (!set.Contains(static_cast<unsigned char>(b)) ||
        set.Contains(static_cast<unsigned char>(b - 1)))
      continue;
    int e = b;
    while (e < 255 && set.Contains(static_cast<unsigned char>(e + 1))) ++e;
    if (e == b)
      std::snprintf(buf, sizeof buf, "%02X", b);
    else
      std::snprintf(buf, sizeof buf, "%02X-%02X", b, e);
    out += (out.empty() ? "" : ",") + std::string(buf);
  }
  return out;
}

TEST_F(Win32MessagesTest, TheSettingsChangeNoticeAddsTheCodePagesNewLeadBytesAndDropsNone) {
  // The system's own answer (code page 1252 here) has no lead bytes. The
  // cases keep to bytes that no text of the other tests of this process
  // holds, which the set keeps as it is left.
  ASSERT_EQ(Ranges(SystemLeadBytes()), "");
  const std::string text = "a\x82\r\nb\x82\nc";  // two lines that end on 82
  EXPECT_EQ(AdjustLineBreaks(text, SystemLeadBytes()), "a\x82\r\nb\x82\r\nc");
  EXPECT_EQ(WithFullStop("x\x82-", SystemLeadBytes()), "x\x82-");
  Start();
  TTempFile file("brantel-notice.txt", text);
  for (const TNoticeCase& c : kNotices) {
    SCOPED_TRACE(c.answer);
    codePage.dbcs = c.dbcs;
    codePage.answers = c.answers;
    std::copy(c.leadBytes, c.leadBytes + 12, codePage.leadBytes);
    AnnounceSettingsChange();
    EXPECT_EQ(Ranges(SystemLeadBytes()), c.set);
  }
  // 82 became a lead byte: the adjustment over the program's set now takes
  // it and the byte after it (CR, LF) as one character, and so does the
  // full stop of the exception box.
  EXPECT_EQ(AdjustLineBreaks(text, SystemLeadBytes()), "a\x82\r\r\nb\x82\nc");
  EXPECT_EQ(WithFullStop("x\x82-", SystemLeadBytes()), "x\x82-.");
  // The next conversion through the strip still adds no line: its bytes
  // are the same for every set.
  seen.answer = file.Path().c_str();
  ClickPanel();
  EXPECT_TRUE(seen.texts.empty());
  EXPECT_EQ(file.Bytes(), "a\x82\r\nb\x82\r\nc\r\n");
}

}  // namespace
