// What .editorconfig files say of a file's line ends, as the EditorConfig
// core library reads them (every .editorconfig from the file's folder up to
// one that says root = true).
#pragma once

#include <string>

// Whether this build reads .editorconfig at all (the Windows builds have no
// library for it).
extern const bool kReadsEditorConfig;

// What the folder's own .editorconfig is, links followed, before the
// library may open it (it opens every one from the file's folder up to the
// root, whatever root = true says, and a FIFO or a device there would hold
// the run for good): none (or none that can be read); a regular file; or
// something else, which `unfit` says ("/a/.editorconfig is no regular
// file"), as it does a file larger than kMostEditorConfig.
enum class TEditorConfigLook { kNone, kFile, kUnfit };
constexpr unsigned long kMostEditorConfig = 1 << 20;
TEditorConfigLook LookAtEditorConfig(const std::string& folder, std::string& unfit);

// The end_of_line that applies to the file of the absolute name `path`, in
// lower case ("lf", "crlf", "cr"), or empty when none does. A file that
// cannot be read is said in `error` (and nothing applies).
std::string EditorConfigEndOfLine(const std::string& path, std::string& error);
