// What .editorconfig files say of a file's line ends, as the EditorConfig
// core library reads them (every .editorconfig from the file's folder up to
// one that says root = true).
#pragma once

#include <string>

// Whether this build reads .editorconfig at all (the Windows builds have no
// library for it).
extern const bool kReadsEditorConfig;

// The end_of_line that applies to the file of the absolute name `path`, in
// lower case ("lf", "crlf", "cr"), or empty when none does. A file that
// cannot be read is said in `error` (and nothing applies).
std::string EditorConfigEndOfLine(const std::string& path, std::string& error);
