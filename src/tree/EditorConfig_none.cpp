#include "EditorConfig.h"
#include "System.h"

const bool kReadsEditorConfig = false;

std::string EditorConfigEndOfLine(const std::string&, std::string&) { return ""; }

TEditorConfigLook LookAtEditorConfig(const std::string& folder, std::string&) {
  return HoldsFile(folder, ".editorconfig") ? TEditorConfigLook::kFile : TEditorConfigLook::kNone;
}
