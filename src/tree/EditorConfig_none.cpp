/*
 * Without the EditorConfig library no end_of_line ever applies; a folder only tells whether it
 * holds an .editorconfig.
 */
#include "files/System.h"
#include "tree/EditorConfig.h"

const bool kReadsEditorConfig = false;

std::string EditorConfigEndOfLine(const std::string&, std::string&) { return ""; }

TEditorConfigLook LookAtEditorConfig(const std::string& folder, std::string&) {
  return HoldsFile(folder, ".editorconfig") ? TEditorConfigLook::kFile : TEditorConfigLook::kNone;
}
