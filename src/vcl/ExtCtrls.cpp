/*
 * Gives the panel its default size, its window from the toolkit, and the handling of files dropped
 * on it. Form descriptions may bind OnDropFile to a published handler, and the toolkit calls
 * DropFiles with the names.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/Toolkit.h"

// The default size is 185 by 41; a form description usually overrides it.
TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

void TPanel::DropFiles(const std::vector<std::string>& fileNames) {
  // Without a handler nothing runs; an empty list also runs nothing.
  if (!OnDropFile) return;
  for (const std::string& name : fileNames) {
    try {
      OnDropFile(this, name);
    } catch (...) {
      // Must be called from inside the catch, since HandleException rethrows the current exception
      // to classify it.
      Application->HandleException(this);
    }
  }
}

bool TPanel::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  // The value is still read so that a non-integer raises.
  if (name == "TabOrder") {  // the panel is no tab stop: its place in the order has no effect
    r.Integer(v);
    return true;
  }
  if (name == "OnDropFile") {
    OnDropFile = r.Method<TFileEvent>(v);
    return true;
  }
  return TWinControl::SetProperty(name, v, r);
}

std::unique_ptr<TWindowPeer> TPanel::CreatePeer() {
  return Application->Toolkit().NewPanelPeer(*this);
}
