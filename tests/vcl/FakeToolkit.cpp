#include "FakeToolkit.h"

#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"

namespace {

TFakeToolkit* g_fake = nullptr;

std::string Bounds(const TControl& c) {
  return std::to_string(c.Left()) + "," + std::to_string(c.Top()) + "," +
         std::to_string(c.Width()) + "x" + std::to_string(c.Height());
}

class TFakeApplication : public TApplicationPeer {
 public:
  explicit TFakeApplication(TApplication& app) : app_(app) {
    Fake().log.push_back("app:create " + app.Title());
  }
  ~TFakeApplication() override { Fake().log.push_back("app:destroy"); }
  void SetVisible(bool visible) override {
    if (visible != visible_) Fake().log.push_back(visible ? "app:show" : "app:hide");
    visible_ = visible;
  }
  void RunMessageLoop() override {
    Fake().log.push_back("loop");
    for (auto& step : Fake().userSteps) {
      if (app_.Terminated()) break;
      Dispatch(nullptr, step);
      if (Fake().quitPosted) app_.SetTerminated();
    }
    if (!app_.Terminated()) {
      Fake().log.push_back("loop:idle");  // nothing more would come: end the test
      app_.SetTerminated();
    }
  }
  void PostQuit() override {
    Fake().log.push_back("quit");
    Fake().quitPosted = true;
  }
  void CancelMouseCapture() override { Fake().log.push_back("capture:cancel"); }
  void ShowExceptionBox(const std::string& text, const std::string& caption) override {
    Fake().log.push_back("box:" + caption + "|" + text);
  }

 private:
  TApplication& app_;
  bool visible_ = false;
};

class TFakeWindow : public TWindowPeer {
 public:
  TFakeWindow(TControl& c, std::string kind) : c_(c), kind_(std::move(kind)) {
    Fake().log.push_back(kind_ + ":create " + Bounds(c) + (c.Visible() ? "" : " hidden"));
  }
  ~TFakeWindow() override { Fake().log.push_back(kind_ + ":destroy"); }
  void BoundsChanged() override { Fake().log.push_back(kind_ + ":bounds " + Bounds(c_)); }
  void VisibleChanged() override {
    Fake().log.push_back(kind_ + (c_.Visible() ? ":show" : ":hide"));
  }
  void Invalidate() override {}

 private:
  TControl& c_;
  std::string kind_;
};

class TFakeMenu : public TMenuPeer {
 public:
  explicit TFakeMenu(TPopupMenu& menu) : menu_(menu) {}
  void Popup(int x, int y) override {
    Fake().log.push_back("menu:popup " + std::to_string(x) + "," + std::to_string(y));
    if (Fake().menuChoice >= 0 && Fake().menuChoice < menu_.Count()) {
      TMenuItem* item = menu_.Items(Fake().menuChoice);
      Dispatch(item, [item] { item->Click(); });
    }
  }

 private:
  TPopupMenu& menu_;
};

}  // namespace

std::vector<std::string> TFakeToolkit::Boxes() const {
  std::vector<std::string> boxes;
  for (const std::string& e : log)
    if (e.rfind("box:", 0) == 0 || e.rfind("fatal:", 0) == 0) boxes.push_back(e);
  return boxes;
}

TFakeToolkit& Fake() {
  if (g_fake == nullptr) g_fake = new TFakeToolkit;
  return *g_fake;
}

void ResetFake() {
  delete g_fake;
  g_fake = new TFakeToolkit;
}

void Dispatch(TObject* sender, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    Application->HandleException(sender);
  }
}

namespace backend {

std::unique_ptr<TApplicationPeer> NewApplicationPeer(TApplication& application) {
  return std::make_unique<TFakeApplication>(application);
}

std::unique_ptr<TWindowPeer> NewFormPeer(TForm& form) {
  if (Fake().failFormWindow) throw EOutOfResources("Fenster kann nicht erstellt werden");
  return std::make_unique<TFakeWindow>(form, "form");
}

std::unique_ptr<TWindowPeer> NewPanelPeer(TPanel& panel) {
  return std::make_unique<TFakeWindow>(panel, "panel");
}

std::unique_ptr<TMenuPeer> NewPopupMenuPeer(TPopupMenu& menu) {
  return std::make_unique<TFakeMenu>(menu);
}

bool ExecuteOpenDialog(TOpenDialogRun& run) {
  Fake().log.push_back("dialog");
  Fake().dialogRuns.push_back(run);
  return Fake().dialog(run);
}

std::string ExecutablePath() { return Fake().exePath; }
char PathDelimiter() { return '\\'; }

std::string LowerCase(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string FindFormDescription(const std::string& className) {
  const auto it = Fake().descriptions.find(className);
  if (it == Fake().descriptions.end())
    throw EResNotFound("Ressource " + className + " nicht gefunden");
  return it->second;
}

int ScreenPixelsPerInch() { return Fake().ppi; }
int TextHeight(const TFont&, const std::string&) { return Fake().textHeight; }
TRaiseSite RaiseSite() { return Fake().site; }
void ShowFatalErrorBox(const std::string& text) { Fake().log.push_back("fatal:" + text); }

}  // namespace backend
