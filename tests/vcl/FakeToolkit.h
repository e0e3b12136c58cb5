// A toolkit for the portable window layer that shows nothing: it writes
// what it is asked into a log, in order, and answers as the test set it up.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Backend.h"
#include "Dialogs.h"

struct TFakeToolkit {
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
  // The item chosen when a popup menu opens; -1 dismisses it.
  int menuChoice = -1;
  bool quitPosted = false;

  std::vector<std::string> Boxes() const;  // the exception and fatal boxes, in order
};

// The toolkit in use; Reset() gives every test a fresh one.
TFakeToolkit& Fake();
void ResetFake();

// Runs `f` as the toolkit runs a handler: an exception goes to the
// application's exception handling.
void Dispatch(TObject* sender, const std::function<void()>& f);
