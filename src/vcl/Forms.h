// Forms and the application object.
#pragma once

#include <memory>
#include <string>

#include "vcl/Controls.h"

class TApplicationPeer;
class TToolkit;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TFormStyle { fsNormal, fsStayOnTop };

// A top-level window built from its class's form description. A derived
// form class names itself (ClassName) and publishes its component fields
// and handlers (Publish); its description is found by the class name.
// Forms and their components need the application object: its toolkit
// finds the description and makes their windows.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  const char* ClassName() const override { return "TForm"; }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  TFormStyle FormStyle() const { return formStyle_; }
  bool AutoSize() const { return autoSize_; }
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  bool Scaled() const { return scaled_; }
  int PixelsPerInch() const { return pixelsPerInch_; }
  int TextHeight() const { return textHeight_; }

  TNotifyEvent OnCreate;

  // Reads the description, scales the form to the screen's resolution,
  // then runs OnCreate, whose exceptions go to the application's exception
  // handling. Raises what reading raises (EResNotFound, EParserError,
  // EClassNotFound); the window is not made here.
  void ReadDescription();

  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void SetVisible(bool visible) override;
  // Closes the form: the main form asks the application to terminate and
  // stays on screen until the application destroys it; any other form hides.
  void Close();
  // Fits the client area to the visible controls when AutoSize is set.
  void AdjustSize();

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;
  bool AdoptChild(TComponent* child) override;

 protected:
  // The form's component fields and handlers, by name.
  virtual void Publish(TPublished& published);
  std::unique_ptr<TWindowPeer> CreatePeer() override;

 private:
  void ScaleToScreen();

  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  bool autoSize_ = false;
  bool scaled_ = true;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
};

// The application object: one per process. It derives the title from the
// executable's file name and owns the application window, which carries
// the taskbar button, owns the forms' windows and the message boxes, and
// is visible exactly while a form is. Everything it and its forms show
// goes through `toolkit`, which outlives it.
class TApplication : public TComponent {
 public:
  explicit TApplication(TToolkit& toolkit);
  // Destroys the forms (their windows go first), then hides the
  // application window and destroys it.
  ~TApplication() override;
  const char* ClassName() const override { return "TApplication"; }

  const std::string& ExeName() const { return exeName_; }
  const std::string& Title() const { return title_; }
  TForm* MainForm() const { return mainForm_; }
  bool Terminated() const { return terminated_; }
  void SetTerminated() { terminated_ = true; }
  TApplicationPeer* Peer() const { return peer_.get(); }
  TToolkit& Toolkit() const { return toolkit_; }

  void Initialize() {}

  // Creates a form of class T owned by the application and sets
  // `reference` to it while it is built. The first form created so becomes
  // the main form and gets its window at once, still hidden. On failure
  // `reference` is empty again and the exception passes on.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    try {
      form->ReadDescription();
      if (mainForm_ == nullptr) {
        form->HandleNeeded();
        mainForm_ = form;
      }
    } catch (...) {
      reference = nullptr;
      delete form;
      throw;
    }
  }

  // Shows the main form, then dispatches messages until terminated.
  void Run();
  // Asks the message loop to end on its next pass.
  void Terminate();

  // The presentation of the exception being handled; call it only inside a
  // catch block. Cancels any mouse capture; drops an EAbort silently; shows
  // any other Exception in the exception box, and memory that could not be
  // had (std::bad_alloc) there as EOutOfMemory; shows any other object in
  // the fatal-error box without a message. Returns normally in every case.
  void HandleException(TObject* sender);
  // The exception box: the message with its full stop, captioned with the
  // title.
  void ShowException(const Exception& e);

  // `form` is about to show, or has just hidden: the application window
  // shows before the first form and hides after the last.
  void FormVisibilityChanged(TForm* form, bool visible);

 private:
  TToolkit& toolkit_;
  std::string exeName_;
  std::string title_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::unique_ptr<TApplicationPeer> peer_;
};

// The application object of the running program, or nullptr outside
// RunProgram.
extern TApplication* Application;

// The run-time start-up and end around a program's main block: fills the
// lead-byte set, creates Application on `toolkit`, runs `mainBlock`, then
// destroys Application. An exception that leaves the main block, or the
// creation of Application, is shown in the fatal-error box (a std::bad_alloc
// as EOutOfMemory). Returns the exit code: 0, or 1 after the fatal-error box.
int RunProgram(TToolkit& toolkit, void (*mainBlock)());
