// The panel: a windowed control that paints a face, a raised edge one
// pixel wide (top and left in the button-highlight colour, right and
// bottom in the button-shadow colour) and its caption centred on the face
// in its font's colour, with a transparent background.
#pragma once

#include "Controls.h"

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  const char* ClassName() const override { return "TPanel"; }

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;

 protected:
  std::unique_ptr<TWindowPeer> CreatePeer() override;
};
