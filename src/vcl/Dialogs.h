// The file-open dialog.
#pragma once

#include <string>
#include <vector>

#include "vcl/Classes.h"

class TWindowPeer;

struct TFilterEntry {
  std::string text;      // "All Files"
  std::string patterns;  // "*.*", or several joined by ";"
};

// A filter of "text|patterns" pairs, separated by "|". A trailing text
// without patterns is dropped; empty pairs are kept as they come.
std::vector<TFilterEntry> SplitFilter(const std::string& filter);

// What the toolkit's dialog is asked to show, and what it gives back.
struct TOpenDialogRun {
  std::string title;
  std::vector<TFilterEntry> filters;
  int filterIndex = 1;     // from 1; in: selected at the start, out: selected at OK
  std::string fileName;    // in: pre-filled, out: the full path chosen
  std::string initialDir;  // empty: the dialog's own choice
  std::string defaultExt;  // handed over unchanged
  bool hideReadOnly = false;
  bool enableSizing = false;
  bool fileMustExist = false;
  bool pathMustExist = false;
  // The dialog stands on the monitor nearest this window, the main
  // form's; on its own when there is none.
  const TWindowPeer* placeBy = nullptr;
};

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner);
  const char* ClassName() const override { return "TOpenDialog"; }

  const std::string& DefaultExt() const { return defaultExt_; }
  const std::string& Filter() const { return filter_; }
  int FilterIndex() const { return filterIndex_; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  const std::string& InitialDir() const { return initialDir_; }
  const std::string& Title() const { return title_; }
  bool HideReadOnly() const { return hideReadOnly_; }
  bool EnableSizing() const { return enableSizing_; }

  // Runs the dialog modally. True when the user confirmed a file: FileName
  // and FilterIndex then hold the path and the entry selected at OK. False
  // on cancel or when the dialog failed; nothing changes then.
  bool Execute();

  bool SetProperty(const std::string& name, const TPropertyValue& value, TReader& reader) override;

 private:
  std::string defaultExt_, filter_, fileName_, initialDir_, title_;
  int filterIndex_ = 1;
  bool hideReadOnly_ = true;
  bool enableSizing_ = true;
  bool fileMustExist_ = false;
  bool pathMustExist_ = false;
};
