// The panel: a windowed control that paints a face, a raised edge one
// pixel wide (top and left in the button-highlight colour, right and
// bottom in the button-shadow colour) and its caption centred on the face
// in its font's colour, with a transparent background.
#pragma once

#include <string>
#include <vector>

#include "vcl/Controls.h"

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  const char* ClassName() const override { return "TPanel"; }

  // Runs once for each file dropped on the panel. A panel whose window is
  // made while it is assigned takes drops of files; any other refuses them.
  TFileEvent OnDropFile;
  bool AcceptsFiles() const { return static_cast<bool>(OnDropFile); }
  // Called by the toolkit with the full names of the files dropped on the
  // panel, in the order of the drop: runs OnDropFile for each in turn, each
  // under a catch point of its own, so that a failure is shown (the box
  // returns once it is closed) and the next name goes on.
  void DropFiles(const std::vector<std::string>& fileNames);

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;

 protected:
  std::unique_ptr<TWindowPeer> CreatePeer() override;
};
