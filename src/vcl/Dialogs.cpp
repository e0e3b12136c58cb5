/*
 * Turns the stored properties of a file-open dialog into a request for the toolkit and copies the
 * user's choice back. SetProperty fills the fields from a form description, and Execute packs
 * them, with the filter text split by SplitFilter, into a TOpenDialogRun. The toolkit runs the
 * dialog on that struct, and only FileName and FilterIndex are taken back from it after OK.
 */
#include "vcl/Dialogs.h"

#include "vcl/FormReader.h"
#include "vcl/Forms.h"
#include "vcl/Toolkit.h"

// Cuts at every bar first and pairs the pieces afterwards. For example, "Text|*.txt|All|*.*" gives
// four parts and two entries; "A|*.a|B" gives three parts, so "B" is dropped; "|" gives two empty
// parts and one entry with empty text and patterns.
std::vector<TFilterEntry> SplitFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    // Without a further bar the count is npos, so substr takes the rest of the text.
    parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::vector<TFilterEntry> entries;
  // An empty filter still yields one empty part, which must not become an entry.
  if (filter.empty()) return entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
  TOpenDialogRun run;
  run.title = title_;
  run.filters = SplitFilter(filter_);
  run.filterIndex = filterIndex_;
  run.fileName = fileName_;
  run.initialDir = initialDir_;
  run.defaultExt = defaultExt_;
  run.hideReadOnly = hideReadOnly_;
  run.enableSizing = enableSizing_;
  run.fileMustExist = fileMustExist_;
  run.pathMustExist = pathMustExist_;
  // Placement follows the main form's window when there is one; Peer() may still be null if that
  // form has no window yet.
  const TForm* strip = Application->MainForm();
  run.placeBy = strip != nullptr ? strip->Peer() : nullptr;
  if (!Application->Toolkit().ExecuteOpenDialog(run)) return false;
  // Only the two outputs of the run are taken back; a cancel or failure returns above and leaves
  // every field as it was.
  fileName_ = run.fileName;
  filterIndex_ = run.filterIndex;
  return true;
}

bool TOpenDialog::SetProperty(const std::string& name, const TPropertyValue& v, TReader& r) {
  if (name == "DefaultExt") {
    defaultExt_ = r.String(v);
  } else if (name == "Filter") {
    filter_ = r.String(v);
  } else if (name == "FilterIndex") {
    filterIndex_ = r.Integer(v);
  } else if (name == "FileName") {
    fileName_ = r.String(v);
  } else if (name == "InitialDir") {
    initialDir_ = r.String(v);
  } else if (name == "Title") {
    title_ = r.String(v);
  } else if (name == "Left" || name == "Top") {  // the designer's place of its icon
    r.Integer(v);
  } else if (name == "Options") {
    // All four flags are cleared first, so the set states exactly which options are on; an empty
    // set turns all of them off.
    hideReadOnly_ = enableSizing_ = fileMustExist_ = pathMustExist_ = false;
    for (const std::string& o : r.Set(v)) {
      bool* flag = o == "ofHideReadOnly"    ? &hideReadOnly_
                   : o == "ofEnableSizing"  ? &enableSizing_
                   : o == "ofFileMustExist" ? &fileMustExist_
                   : o == "ofPathMustExist" ? &pathMustExist_
                                            : nullptr;
      // An unknown option name raises here, so the dereference below only sees a matched flag.
      if (flag == nullptr) r.Invalid(v);
      *flag = true;
    }
  } else {
    return TComponent::SetProperty(name, v, r);
  }
  return true;
}
