/*
 * Holds the form and the application, and the top-level error handling of a program. RunProgram
 * creates the global Application around the toolkit, runs the main block and turns any escaping
 * exception into a fatal-error box and exit code 1. A form reads its description, scales to the
 * screen, sizes itself and runs OnCreate. Forms report each visibility change to the Application,
 * which shows its own window only while some form is visible. Both HandleException and
 * ShowFatalError must run inside a catch, because they rethrow the current exception to find its
 * kind.
 */
#include "vcl/Forms.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "rtl/FullStop.h"
#include "rtl/LeadBytes.h"
#include "rtl/SystemLocale.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FatalError.h"
#include "vcl/FormReader.h"
#include "vcl/Menus.h"
#include "vcl/Scaling.h"
#include "vcl/Title.h"
#include "vcl/Toolkit.h"

// Null before RunProgram and again after it; the form code checks for null wherever it may run
// outside that span.
TApplication* Application = nullptr;

namespace {

template <class C>
TComponent* Make(TComponent* owner) {
  return new C(owner);
}

// The static initialiser runs the registrations once, however many forms read descriptions.
void RegisterStandardClasses() {
  static const bool done = [] {
    RegisterComponentClass("TPanel", &Make<TPanel>);
    RegisterComponentClass("TOpenDialog", &Make<TOpenDialog>);
    RegisterComponentClass("TPopupMenu", &Make<TPopupMenu>);
    RegisterComponentClass("TMenuItem", &Make<TMenuItem>);
    return true;
  }();
  (void)done;
}

// Falls back to the raw name when demangling fails.
std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                           std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

// The class name of the exception now being handled; call inside a catch.
std::string CurrentClassName() {
  try {
    // Rethrows the exception being handled so that the catch clauses can find its kind.
    throw;
  } catch (const Exception& e) {
    return e.ClassName();
  } catch (const std::exception& e) {
    return Demangle(typeid(e).name());
  } catch (...) {
    // The type of a thrown non-class value or of an unknown class is still found through the ABI;
    // "?" is used when none is available.
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t != nullptr ? Demangle(t->name()) : std::string("?");
  }
}

// The fatal-error box for the exception now being handled, with its
// class name and, for an Exception when `withMessage` is set, its message;
// memory that could not be had counts as EOutOfMemory.
void ShowFatalError(TToolkit& toolkit, bool withMessage) {
  // The module and offset of the raise are taken before the rethrow below.
  const TRaiseSite site = toolkit.RaiseSite();
  const auto text = [&](const Exception& e) {
    return withMessage ? FatalErrorText(e.ClassName(), site.module, site.offset, e.Message())
                       : FatalErrorText(e.ClassName(), site.module, site.offset);
  };
  std::string shown;
  try {
    throw;
  } catch (const Exception& e) {
    shown = text(e);
  } catch (const std::bad_alloc&) {
    // Built as a temporary EOutOfMemory only to reuse its class name and message.
    shown = text(EOutOfMemory());
  } catch (...) {
    // A non-Exception object never gets a message line, whatever withMessage says.
    shown = FatalErrorText(CurrentClassName(), site.module, site.offset);
  }
  toolkit.ShowFatalErrorBox(shown);
}

TToolkit& Toolkit() { return Application->Toolkit(); }

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  // Calls the base setter directly, so building a form makes no window and does not notify the
  // Application.
  TControl::SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  // A visible form's window goes first, then the Application is told, so that it can hide its own
  // window if this was the last visible form.
  if (Application != nullptr && Visible()) {
    DestroyHandle();
    TControl::SetVisible(false);
    Application->FormVisibilityChanged(this, false);
  }
}

void TForm::Publish(TPublished&) {}

// The order is fixed: classes registered, handlers published, description read, then scaling and
// auto size, with OnCreate last so that it sees the final bounds. A failing OnCreate is reported
// and does not undo the form.
void TForm::ReadDescription() {
  RegisterStandardClasses();
  TPublished published;
  Publish(published);
  ReadFormDescription(*this, published, Toolkit().FindFormDescription(ClassName()));
  ScaleToScreen();
  AdjustSize();
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

void TForm::ScaleToScreen() {
  if (!scaled_) return;
  const int ppi = Toolkit().ScreenPixelsPerInch();
  // Nothing changes when the screen reports no resolution or the same one the form was designed
  // at.
  if (ppi <= 0 || ppi == pixelsPerInch_) return;
  TFont font = Font();
  // The font is scaled by the resolution, while positions and sizes below are scaled by the
  // measured height of "0" against the stored TextHeight.
  font.Height = ScaledFontHeight(font.Height, ppi, pixelsPerInch_);
  SetFont(font);
  const int t = Toolkit().TextHeight(font, "0");
  if (t > 0 && t != textHeight_) {
    // Only the direct children are moved; their own children keep their coordinates.
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      c->SetBounds(ScaledLength(c->Left(), t, textHeight_), ScaledLength(c->Top(), t, textHeight_),
                   ScaledLength(c->Width(), t, textHeight_),
                   ScaledLength(c->Height(), t, textHeight_));
    }
    SetBounds(Left(), Top(), ScaledLength(Width(), t, textHeight_),
              ScaledLength(Height(), t, textHeight_));
    // The new text height is stored so that a later call does not scale twice.
    textHeight_ = t;
  }
  pixelsPerInch_ = ppi;
}

// Fits the client area to the right and bottom edges of the visible children. For example,
// children spanning Left 8 plus Width 100 and Left 120 plus Width 50 give a width of 170. With no
// visible child the size is left as it is.
void TForm::AdjustSize() {
  if (!autoSize_) return;
  int w = 0, h = 0;
  bool any = false;
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    if (!c->Visible()) continue;
    any = true;
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  if (any) SetBounds(Left(), Top(), w, h);
}

void TForm::SetVisible(bool visible) {
  if (visible == Visible()) return;
  if (visible) {
    // The window is made before anything is told or flagged, so a raise here leaves the form
    // hidden and the Application unchanged.
    HandleNeeded();
    if (Application != nullptr) Application->FormVisibilityChanged(this, true);
    TControl::SetVisible(true);
  } else {
    TControl::SetVisible(false);
    if (Application != nullptr) Application->FormVisibilityChanged(this, false);
  }
}

void TForm::Close() {
  // Closing the main form ends the message loop; any other form is only hidden.
  if (Application != nullptr && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

bool TForm::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "ClientWidth") {
    // A form's size is its client size, so the stored client dimensions set Width and Height.
    SetWidth(r.Integer(v));
  } else if (name == "ClientHeight") {
    SetHeight(r.Integer(v));
  } else if (name == "AutoSize") {
    autoSize_ = r.Boolean(v);
  } else if (name == "BorderStyle") {
    borderStyle_ = r.Enum<TFormBorderStyle>(v, {{"bsNone", TFormBorderStyle::bsNone},
                                                {"bsSingle", TFormBorderStyle::bsSingle},
                                                {"bsSizeable", TFormBorderStyle::bsSizeable}});
  } else if (name == "FormStyle") {
    formStyle_ = r.Enum<TFormStyle>(
        v, {{"fsNormal", TFormStyle::fsNormal}, {"fsStayOnTop", TFormStyle::fsStayOnTop}});
  } else if (name == "OldCreateOrder") {
    // Only the order in which OnCreate follows the whole build is offered.
    if (r.Boolean(v)) r.Invalid(v);
  } else if (name == "OnCreate") {
    OnCreate = r.Method(v);
  } else if (name == "PixelsPerInch") {
    pixelsPerInch_ = r.Integer(v);
    // Both values are kept positive for ScaleToScreen.
    if (pixelsPerInch_ <= 0) r.Invalid(v);
  } else if (name == "TextHeight") {
    textHeight_ = r.Integer(v);
    if (textHeight_ <= 0) r.Invalid(v);
  } else if (name == "Scaled") {
    scaled_ = r.Boolean(v);
  } else if (name == "Width" || name == "Height" || name == "ParentFont" || name == "Visible" ||
             name == "OnClick") {
    // These are refused as unknown for a form, which the reader reports as a missing property.
    return false;
  } else {
    return TWinControl::SetProperty(name, v, r);
  }
  return true;
}

bool TForm::AdoptChild(TComponent* child) {
  // Forms cannot be nested. Non-controls such as dialogs and menus are accepted without a parent.
  if (dynamic_cast<TForm*>(child) != nullptr) return false;
  if (auto* control = dynamic_cast<TControl*>(child)) control->SetParent(this);
  return true;
}

std::unique_ptr<TWindowPeer> TForm::CreatePeer() { return Toolkit().NewFormPeer(*this); }

TApplication::TApplication(TToolkit& toolkit) : TComponent(nullptr), toolkit_(toolkit) {
  // The title is derived from the executable's file name, lower-cased by the toolkit.
  exeName_ = toolkit_.ExecutablePath();
  // Names and messages are UTF-8: no byte of theirs is a code page's lead
  // byte.
  title_ = TitleFromExeName(exeName_, toolkit_.PathDelimiter(), TLeadByteSet(),
                            [this](const std::string& s) { return toolkit_.LowerCase(s); });
  peer_ = toolkit_.NewApplicationPeer(*this);
}

TApplication::~TApplication() {
  // The owned forms go first while peer_ still exists, since their destructors report to
  // FormVisibilityChanged.
  DestroyComponents();
  mainForm_ = nullptr;
  if (peer_ != nullptr) peer_->SetVisible(false);
  peer_.reset();
}

void TApplication::Run() {
  // The main form is shown before the loop starts; without one the loop runs with no form shown.
  if (mainForm_ != nullptr) mainForm_->Show();
  peer_->RunMessageLoop();
}

void TApplication::Terminate() { peer_->PostQuit(); }

void TApplication::HandleException(TObject*) {
  try {
    // A mouse capture left by the failing action is released before any box appears.
    if (peer_ != nullptr) peer_->CancelMouseCapture();
    try {
      // EAbort is silent. Exceptions show their message, lack of memory is shown as EOutOfMemory,
      // and anything else gets the fatal box without a message.
      throw;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
      ShowException(e);
    } catch (const std::bad_alloc&) {
      ShowException(EOutOfMemory());
    } catch (...) {
      ShowFatalError(toolkit_, false);
    }
  } catch (...) {
    // A failure while presenting a failure has nowhere left to go.
  }
}

void TApplication::ShowException(const Exception& e) {
  peer_->ShowExceptionBox(WithFullStop(e.Message(), TLeadByteSet()), title_);
}

void TApplication::FormVisibilityChanged(TForm* form, bool visible) {
  // Showing needs no scan. On hiding, the scan looks for any other owned form that is still
  // visible.
  bool any = visible;
  for (int i = 0; i < ComponentCount() && !any; ++i) {
    auto* f = dynamic_cast<TForm*>(Components(i));
    any = f != nullptr && f != form && f->Visible();
  }
  if (peer_ != nullptr) peer_->SetVisible(any);
}

int RunProgram(TToolkit& toolkit, void (*mainBlock)()) {
  int exitCode = 0;
  try {
    // The lead bytes are read before the Application exists, and a failure here is reported like
    // any other.
    ReadSystemLeadBytes(SystemLeadBytes());
    Application = new TApplication(toolkit);
    mainBlock();
  } catch (...) {
    exitCode = 1;
    try {
      // The toolkit passed in is used, since Application may never have been created.
      ShowFatalError(toolkit, true);
    } catch (...) {
      // Nothing is left to show it with; the exit code still tells.
    }
  }
  // The Application is deleted on both paths, which closes its forms; the global is then reset to
  // null.
  delete Application;
  Application = nullptr;
  return exitCode;
}
