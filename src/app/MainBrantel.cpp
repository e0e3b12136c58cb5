#include "app/MainBrantel.h"

#include "convert/Convert.h"

TfmMainBrantel* fmMainBrantel = nullptr;

void TfmMainBrantel::Publish(TPublished& published) {
  published.Field("Panel1", Panel1)
      .Field("dlgOpen", dlgOpen)
      .Field("PopupMenu1", PopupMenu1)
      .Field("mniExit", mniExit)
      .Field("mniSelectFile", mniSelectFile)
      .Method("FormCreate", this, &TfmMainBrantel::FormCreate)
      .Method("Panel1Click", this, &TfmMainBrantel::Panel1Click)
      .Method("Panel1DropFile", this, &TfmMainBrantel::Panel1DropFile)
      .Method("mniExitClick", this, &TfmMainBrantel::mniExitClick);
}

// The strip's place, whatever the description stores and whatever the
// screen's size: it is not scaled either.
void TfmMainBrantel::FormCreate(TObject*) {
  SetTop(0);
  SetLeft(444);
}

// Asks for a file and rewrites it with CR LF after every line. A cancelled
// dialog does nothing; a failure leaves as an exception, to be shown.
void TfmMainBrantel::Panel1Click(TObject*) {
  if (!dlgOpen->Execute()) return;
  ConvertFile(dlgOpen->FileName());
}

// A file dropped on the strip is rewritten as one chosen in the dialog;
// the dialog does not open, and what it remembers stays. A failure leaves
// as an exception, to be shown before the next dropped file.
void TfmMainBrantel::Panel1DropFile(TObject*, const std::string& FileName) {
  ConvertFile(FileName);
}

void TfmMainBrantel::mniExitClick(TObject*) { Close(); }
