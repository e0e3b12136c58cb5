/*
 * Gives the portable window layer a toolkit that shows nothing and logs each request instead. The
 * application, window and menu peers each add entries such as "loop", "form:create 444,0,113x17
 * hidden" or "menu:popup 450,8" to the toolkit's shared log, in the order the layer calls them.
 * The application peer's message loop replays the test's userSteps, and the menu peer clicks the
 * preset item. Both go through Dispatch, so an exception reaches Application->HandleException as
 * it would from a real handler. Form creation, the description lookup and the dialog answer as the
 * toolkit's public fields were set.
 */
#include "vcl/FakeToolkit.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

// Formats a control as "left,top,WxH", the form used in every window log entry.
std::string Bounds(const TControl& c) {
  return std::to_string(c.Left()) + "," + std::to_string(c.Top()) + "," +
         std::to_string(c.Width()) + "x" + std::to_string(c.Height());
}

class TFakeApplication : public TApplicationPeer {
 public:
  TFakeApplication(TFakeToolkit& fake, TApplication& app) : fake_(fake), app_(app) {
    fake_.log.push_back("app:create " + app.Title());
  }
  ~TFakeApplication() override { fake_.log.push_back("app:destroy"); }
  // Logs only a real change, so showing an application that is already shown adds no entry. A new
  // peer starts hidden.
  void SetVisible(bool visible) override {
    if (visible != visible_) fake_.log.push_back(visible ? "app:show" : "app:hide");
    visible_ = visible;
  }
  // Checks termination before each step and a posted quit after it, so a quit posted by one step
  // stops the steps after it. Once the steps run out, the loop terminates itself, because a real
  // loop would wait here forever.
  void RunMessageLoop() override {
    fake_.log.push_back("loop");
    for (auto& step : fake_.userSteps) {
      if (app_.Terminated()) break;
      Dispatch(nullptr, step);
      if (fake_.quitPosted) app_.SetTerminated();
    }
    if (!app_.Terminated()) {
      fake_.log.push_back("loop:idle");  // nothing more would come: end the test
      app_.SetTerminated();
    }
  }
  void PostQuit() override {
    fake_.log.push_back("quit");
    fake_.quitPosted = true;
  }
  void CancelMouseCapture() override { fake_.log.push_back("capture:cancel"); }
  // duringBox runs after the box is logged, standing for the time the box is up, so a test can
  // inspect state at that moment.
  void ShowExceptionBox(const std::string& text, const std::string& caption) override {
    fake_.log.push_back("box:" + caption + "|" + text);
    fake_.duringBox();
  }

 private:
  TFakeToolkit& fake_;
  TApplication& app_;
  bool visible_ = false;
};

class TFakeWindow : public TWindowPeer {
 public:
  TFakeWindow(TFakeToolkit& fake, TControl& c, std::string kind)
      : fake_(fake), c_(c), kind_(std::move(kind)) {
    // " hidden" marks a control that was invisible when its window was made.
    fake_.log.push_back(kind_ + ":create " + Bounds(c) + (c.Visible() ? "" : " hidden"));
  }
  ~TFakeWindow() override { fake_.log.push_back(kind_ + ":destroy"); }
  void BoundsChanged() override { fake_.log.push_back(kind_ + ":bounds " + Bounds(c_)); }
  void VisibleChanged() override {
    fake_.log.push_back(kind_ + (c_.Visible() ? ":show" : ":hide"));
  }
  void Invalidate() override {}

 private:
  TFakeToolkit& fake_;
  TControl& c_;
  std::string kind_;
};

class TFakeMenu : public TMenuPeer {
 public:
  TFakeMenu(TFakeToolkit& fake, TPopupMenu& menu) : fake_(fake), menu_(menu) {}
  void Popup(int x, int y) override {
    fake_.log.push_back("menu:popup " + std::to_string(x) + "," + std::to_string(y));
    // A choice of -1 or one past the items logs only the popup. A valid choice clicks that item
    // through Dispatch, with the item as the sender.
    if (fake_.menuChoice >= 0 && fake_.menuChoice < menu_.Count()) {
      TMenuItem* item = menu_.Items(fake_.menuChoice);
      Dispatch(item, [item] { item->Click(); });
    }
  }

 private:
  TFakeToolkit& fake_;
  TPopupMenu& menu_;
};

}  // namespace

// Keeps the entries that begin with "box:" or "fatal:", in log order; rfind with position 0 tests
// for a prefix.
std::vector<std::string> TFakeToolkit::Boxes() const {
  std::vector<std::string> boxes;
  for (const std::string& e : log)
    if (e.rfind("box:", 0) == 0 || e.rfind("fatal:", 0) == 0) boxes.push_back(e);
  return boxes;
}

bool TFakeToolkit::Logged(const std::string& entry) const {
  for (const std::string& e : log)
    if (e == entry) return true;
  return false;
}

std::unique_ptr<TApplicationPeer> TFakeToolkit::NewApplicationPeer(TApplication& application) {
  return std::make_unique<TFakeApplication>(*this, application);
}

std::unique_ptr<TWindowPeer> TFakeToolkit::NewFormPeer(TForm& form) {
  // Throws before a window peer exists, so no "form:create" entry is logged for the failed form.
  if (failFormWindow) throw EOutOfResources("Fenster kann nicht erstellt werden");
  return std::make_unique<TFakeWindow>(*this, form, "form");
}

std::unique_ptr<TWindowPeer> TFakeToolkit::NewPanelPeer(TPanel& panel) {
  return std::make_unique<TFakeWindow>(*this, panel, "panel");
}

std::unique_ptr<TMenuPeer> TFakeToolkit::NewPopupMenuPeer(TPopupMenu& menu) {
  return std::make_unique<TFakeMenu>(*this, menu);
}

bool TFakeToolkit::ExecuteOpenDialog(TOpenDialogRun& run) {
  log.push_back("dialog");
  // Stores a copy made before the dialog callback may change the run, so dialogRuns shows what was
  // asked, not what was answered.
  dialogRuns.push_back(run);
  return dialog(run);
}

std::string TFakeToolkit::LowerCase(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string TFakeToolkit::FindFormDescription(const std::string& className) {
  const auto it = descriptions.find(className);
  // A class with no registered description raises EResNotFound naming that class.
  if (it == descriptions.end()) throw EResNotFound("Ressource " + className + " nicht gefunden");
  return it->second;
}

// Hands any exception thrown by f, of any type, to the global Application's HandleException with
// sender; Application must be set when an exception occurs.
void Dispatch(TObject* sender, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    Application->HandleException(sender);
  }
}
