// A toolkit for the portable window layer that shows nothing: it writes
// what it is asked into a log, in order, and answers as the test set it up.
// Each test makes its own and hands it to the application object.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vcl/Dialogs.h"
#include "vcl/Toolkit.h"

class TFakeToolkit : public TToolkit {
 public:
  std::vector<std::string> log;
  std::string exePath = "C:\\Tools\\Brantel.exe";
  std::map<std::string, std::string> descriptions;  // by form class
  int ppi = 96;
  int textHeight = 13;  // of "0", in any font
  TRaiseSite site{"Brantel.exe", 0x1234};
  bool failFormWindow = false;
  // The file-open dialog: gets the run, answers OK (true) or cancel.
  std::function<bool(TOpenDialogRun&)> dialog = [](TOpenDialogRun&) { return false; };
  std::vector<TOpenDialogRun> dialogRuns;  // as each run was asked
  // What the user does while the message loop runs; each step runs under
  // a catch point, like a dispatched message.
  std::vector<std::function<void()>> userSteps;
  // What happens while an exception box is up, before it is closed.
  std::function<void()> duringBox = [] {};
  // The item chosen when a popup menu opens; -1 dismisses it.
  int menuChoice = -1;
  bool quitPosted = false;

  std::vector<std::string> Boxes() const;  // the exception and fatal boxes, in order
  bool Logged(const std::string& entry) const;

  std::unique_ptr<TApplicationPeer> NewApplicationPeer(TApplication& application) override;
  std::unique_ptr<TWindowPeer> NewFormPeer(TForm& form) override;
  std::unique_ptr<TWindowPeer> NewPanelPeer(TPanel& panel) override;
  std::unique_ptr<TMenuPeer> NewPopupMenuPeer(TPopupMenu& menu) override;
  bool ExecuteOpenDialog(TOpenDialogRun& run) override;
  std::string ExecutablePath() override { return exePath; }
  char PathDelimiter() override { return '\\'; }
  std::string LowerCase(const std::string& text) override;  // ASCII letters only
  std::string FindFormDescription(const std::string& className) override;
  int ScreenPixelsPerInch() override { return ppi; }
  int TextHeight(const TFont&, const std::string&) override { return textHeight; }
  TRaiseSite RaiseSite() override { return site; }
  void ShowFatalErrorBox(const std::string& text) override { log.push_back("fatal:" + text); }
};

// Runs `f` as the toolkit runs a handler: an exception goes to the
// application's exception handling.
void Dispatch(TObject* sender, const std::function<void()>& f);
