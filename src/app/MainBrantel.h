// The main form: the strip at the top of the screen with its panel, its
// context menu and its file-open dialog.
#pragma once

#include <string>

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

class TfmMainBrantel : public TForm {
 public:
  explicit TfmMainBrantel(TComponent* owner) : TForm(owner) {}
  const char* ClassName() const override { return "TfmMainBrantel"; }

  TPanel* Panel1 = nullptr;
  TOpenDialog* dlgOpen = nullptr;
  TPopupMenu* PopupMenu1 = nullptr;
  TMenuItem* mniExit = nullptr;
  TMenuItem* mniSelectFile = nullptr;

  void FormCreate(TObject* Sender);
  void Panel1Click(TObject* Sender);
  void Panel1DropFile(TObject* Sender, const std::string& FileName);
  void mniExitClick(TObject* Sender);

 protected:
  void Publish(TPublished& published) override;
};

extern TfmMainBrantel* fmMainBrantel;
