/*
 * A build without EditorConfig: no rule ever applies and no error is set.
 */
#include "EditorConfig.h"

const bool kReadsEditorConfig = false;

std::string EditorConfigEndOfLine(const std::string&, std::string&) { return ""; }
