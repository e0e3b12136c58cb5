#include "ExtCtrls.h"

#include "Backend.h"
#include "FormReader.h"

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

bool TPanel::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "TabOrder") {
    tabOrder_ = r.Integer(v);
    return true;
  }
  return TWinControl::SetProperty(name, v, r);
}

std::unique_ptr<TWindowPeer> TPanel::CreatePeer() { return backend::NewPanelPeer(*this); }
