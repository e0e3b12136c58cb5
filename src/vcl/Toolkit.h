// The toolkit beneath the window layer: the one interface through which
// the portable classes reach windows, menus, dialogs, message boxes and
// the system. Each backend (win32/, qt/) implements it and links this
// layer, never the reverse; the program's start hands one in
// (RunProgram), tests hand in a fake. The toolkit calls back into the
// portable classes' public operations (TControl::Click and ContextPopup,
// TPanel::DropFiles, TMenuItem::Click, TForm::Close, TApplication::Terminate
// and SetTerminated) and wraps each such call in a catch point:
// catch (...) { Application->HandleException(x); }.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/SysUtils.h"

class TApplication;
class TForm;
class TPanel;
class TPopupMenu;
struct TFont;
struct TOpenDialogRun;

class TApplicationPeer {
 public:
  virtual ~TApplicationPeer() = default;  // the application window goes
  // Shows or hides the application window and its taskbar button.
  virtual void SetVisible(bool visible) = 0;
  // Dispatches the thread's messages until Application->Terminated(),
  // waiting without polling while none is queued.
  virtual void RunMessageLoop() = 0;
  // Posts the quit message: the loop sets the terminated flag when it
  // takes it.
  virtual void PostQuit() = 0;
  virtual void CancelMouseCapture() = 0;
  // The exception box (one OK button, the stop icon, the application window
  // as owner, `caption` as caption); every other window of the program
  // disabled and out of the topmost band meanwhile. Returns once closed.
  virtual void ShowExceptionBox(const std::string& text, const std::string& caption) = 0;
};

// The window of a form or a control. It exists from its creation, hidden,
// until its destruction; it reads what it shows from its control.
class TWindowPeer {
 public:
  virtual ~TWindowPeer() = default;  // the window goes
  virtual void BoundsChanged() = 0;
  virtual void VisibleChanged() = 0;
  // Caption, colour or font changed.
  virtual void Invalidate() = 0;
};

class TMenuPeer {
 public:
  virtual ~TMenuPeer() = default;
  // See TPopupMenu::Popup.
  virtual void Popup(int x, int y) = 0;
};

// Where an exception was raised, for the fatal-error box.
struct TRaiseSite {
  std::string module;        // the module's file name, without its folder
  std::uint32_t offset = 0;  // the raising code's offset in that module
};

class TToolkit {
 public:
  virtual ~TToolkit() = default;

  // Each raises an Exception (EOutOfResources) when the toolkit cannot
  // make the window. The window of a panel that accepts files when it is
  // made (TPanel::AcceptsFiles) takes drops of local files and hands their
  // full names, in the system's encoding, to TPanel::DropFiles; it takes
  // none while a dialog or a box has the program's windows disabled.
  virtual std::unique_ptr<TApplicationPeer> NewApplicationPeer(TApplication& application) = 0;
  virtual std::unique_ptr<TWindowPeer> NewFormPeer(TForm& form) = 0;
  virtual std::unique_ptr<TWindowPeer> NewPanelPeer(TPanel& panel) = 0;
  virtual std::unique_ptr<TMenuPeer> NewPopupMenuPeer(TPopupMenu& menu) = 0;

  // Runs the file-open dialog modally, placed by DialogPlace on the
  // monitor nearest run.placeBy, with every other window of the program
  // disabled and out of the topmost band meanwhile. True when the user
  // confirmed a file; `run` then holds the path and the selected filter
  // entry.
  virtual bool ExecuteOpenDialog(TOpenDialogRun& run) = 0;

  // The executable's full path, and the character that separates its
  // folders.
  virtual std::string ExecutablePath() = 0;
  virtual char PathDelimiter() = 0;
  // The system's lower-casing of text, after the user's locale.
  virtual std::string LowerCase(const std::string& text) = 0;
  // The stored form description of a form class; EResNotFound when the
  // program holds none.
  virtual std::string FindFormDescription(const std::string& className) = 0;
  // The screen's logical pixels per inch.
  virtual int ScreenPixelsPerInch() = 0;
  // The height in pixels of `text` drawn in `font` on the screen.
  virtual int TextHeight(const TFont& font, const std::string& text) = 0;
  // Where the exception now being handled was raised, as far as known.
  virtual TRaiseSite RaiseSite() = 0;
  // The fatal-error box: no owner, caption "Anwendungsfehler", one OK
  // button, the stop icon, modal to the whole task. Returns once closed.
  virtual void ShowFatalErrorBox(const std::string& text) = 0;
};

// The toolkit of the backend that the program links (win32/ or qt/),
// defined there; only the program's start names it.
TToolkit& NativeToolkit();

// The toolkit cannot make a window or a menu.
BRANTEL_EXCEPTION_CLASS(EOutOfResources, Exception);
